/*
 * Fills a plain widget with one colour to serve as a line.
 */
#include "ui/windows/form_line.h"

#include <QPainter>

namespace oxli::ui {

FormLine::FormLine(QPoint from, QPoint to, QColor colour, int width,
                   QWidget* parent)
    : QWidget(parent), colour_(colour) {
  // Width 3 at y 10 covers rows 9 to 11.
  setGeometry(from.x(), from.y() - width / 2, to.x() - from.x(), width);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FormLine::paintEvent(QPaintEvent* /*event*/) {
  QPainter(this).fillRect(rect(), colour_);
}

}  // namespace oxli::ui
