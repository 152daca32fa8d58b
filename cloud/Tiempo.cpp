/*
 * Turns the clock's time of day into seconds, then into regional text.
 */
#include "cloud/Tiempo.h"
#include <QLocale>
#include "support/Clock.h"

namespace cloud {

double segundosDelDia()
{
    return support::clock().now().time().msecsSinceStartOfDay() / 1000.0;
}

QString textoT()
{
    QLocale regional = QLocale::system();
    regional.setNumberOptions(QLocale::OmitGroupSeparator);
    // From 65536 s on, a float steps by 1/128 s, so 86399.999 gives "86400".
    const float t = float(segundosDelDia());
    return regional.toString(double(t), 'g', 7);
}

} // namespace cloud
