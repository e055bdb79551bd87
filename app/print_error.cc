/*
 * Writes errors to standard error, prefixed with the program's name.
 */
#include "app/print_error.h"

#include <iostream>

namespace oxli::app {

void PrintError(std::string_view text) {
  std::cerr << kProgramName << ": " << text << std::endl;
}

}  // namespace oxli::app
