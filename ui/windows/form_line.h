#ifndef OXLI_UI_WINDOWS_FORM_LINE_H_
#define OXLI_UI_WINDOWS_FORM_LINE_H_

#include <QColor>
#include <QPoint>
#include <QWidget>

namespace oxli::ui {

// A horizontal line drawn as a control of its own: from `from` up to, not
// including, `to`, `width` pixels thick and centred on its y.
class FormLine : public QWidget {
 public:
  FormLine(QPoint from, QPoint to, QColor colour, int width, QWidget* parent);

  QColor colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

}  // namespace oxli::ui

#endif  // OXLI_UI_WINDOWS_FORM_LINE_H_
