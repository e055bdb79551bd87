/*
 * Builds framed messages and takes received pieces apart. BuildMessage adds the end byte, while
 * ClassifyPiece and SplitFields expect a piece without it. A separator inside a field would read
 * back as an extra field, so host text must pass through RemoveFramingBytes before it reaches
 * BuildMessage.
 */
#include "protocol/wire_format.h"

#include <algorithm>

namespace oxli::protocol {

PieceKind ClassifyPiece(std::string_view piece) {
  // A bare "MSG" is ignored, but "MSGx" is chat: the fourth character is not checked.
  if (piece.size() <= 3) return PieceKind::kIgnored;
  const std::string_view kind = piece.substr(0, 3);
  if (kind == kMessage) return PieceKind::kChat;
  if (kind == kConnect) return PieceKind::kJoin;
  return PieceKind::kIgnored;
}

std::string BuildMessage(std::string_view kind,
                         std::initializer_list<std::string_view> fields) {
  std::size_t size = kind.size() + 1;
  for (std::string_view field : fields) size += field.size() + 1;
  std::string message;
  message.reserve(size);
  message.append(kind);
  for (std::string_view field : fields) {
    message.push_back(kFieldSeparator);
    message.append(field);
  }
  message.push_back(kMessageEnd);
  return message;
}

std::vector<std::string_view> SplitFields(std::string_view piece) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = piece.find(kFieldSeparator, start);
    if (end == std::string_view::npos) {
      // The rest counts as a field even when empty, so the result has at least one element.
      fields.push_back(piece.substr(start));
      return fields;
    }
    fields.push_back(piece.substr(start, end - start));
    start = end + 1;
  }
}

std::string RemoveFramingBytes(std::string_view text) {
  std::string cleaned(text);
  std::erase_if(
      cleaned, [](char c) { return c == kFieldSeparator || c == kMessageEnd; });
  return cleaned;
}

std::string_view TrimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // Without this return, substr would throw for text of nothing but spaces.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace oxli::protocol
