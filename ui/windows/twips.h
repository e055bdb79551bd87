#ifndef OXLI_UI_WINDOWS_TWIPS_H_
#define OXLI_UI_WINDOWS_TWIPS_H_

#include <QPoint>
#include <QRect>

// The windows are drawn to a design measured in twips; at 96 dots per inch a
// pixel is 15 twips, and Qt scales pixels for other densities itself.
namespace oxli::ui {

constexpr int TwipsToPixels(int twips) { return twips / 15; }

constexpr QPoint TwipsPoint(int x, int y) {
  return {TwipsToPixels(x), TwipsToPixels(y)};
}

constexpr QRect TwipsRect(int left, int top, int width, int height) {
  return {TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
          TwipsToPixels(height)};
}

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_TWIPS_H_
