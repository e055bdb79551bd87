#ifndef OXLI_APP_PRINT_ERROR_H_
#define OXLI_APP_PRINT_ERROR_H_

#include <string_view>

namespace oxli::app {

// The program's name, as its errors and --help name it.
inline constexpr std::string_view kProgramName = "oxli";

// Writes "oxli: <text>" and a line end to standard error, so every error of
// the program begins the same way and a script can tell them from the rest.
void PrintError(std::string_view text);

}  // namespace oxli::app

#endif  // OXLI_APP_PRINT_ERROR_H_
