#pragma once
#include <QWidget>

namespace station {

// A round indicator filled with one colour, given as the window system's
// colour value (red in the low byte, then green, then blue).
class Led : public QWidget {
    Q_OBJECT
public:
    explicit Led(int colour, QWidget* parent = nullptr);
    int colour() const { return colour_; }
    void setColour(int colour);
protected:
    void paintEvent(QPaintEvent*) override;
private:
    int colour_;
};

} // namespace station
