/*
 * Paints a stored colour value as a filled circle, asking for a repaint only when the value
 * changes.
 */
#include "station/Led.h"

#include <QPainter>

namespace station {

Led::Led(int colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

void Led::setColour(int colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    update();
}

void Led::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 12632064 is 0xC0C000: red 0, green 192, blue 192.
    const QColor fill(colour_ & 0xFF, (colour_ >> 8) & 0xFF, (colour_ >> 16) & 0xFF);
    p.setPen(Qt::black);
    p.setBrush(fill);
    // One pixel smaller, so the outline stays inside the widget.
    p.drawEllipse(rect().adjusted(0, 0, -1, -1));
}

} // namespace station
