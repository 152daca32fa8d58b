/*
 * Checks how leeMarcacion splits a punch line at its commas and turns the fields into numbers. One
 * test puts many spellings of a number into each numeric field in turn and compares the result
 * with Qt's own reading of the decoded text. The other checks the field count, the fields that are
 * skipped and the raw bytes of the clock name.
 */
#include <algorithm>
#include <limits>
#include <QByteArrayList>
#include <QList>
#include <gtest/gtest.h>
#include "clocks/PunchLines.h"
#include "support/Ansi.h"

using namespace Reloj;

namespace {

// Fields count from 1, as in the tests below: conCampo(4, "12") gives "Sur,S1,2024,12,3,...". A
// comma inside campo would add a field and spoil the count of twelve.
QByteArray conCampo(int numero, const QByteArray& campo)
{
    QList<QByteArray> campos = QByteArray("Sur,S1,2024,5,3,14,7,123,1,0,0,1").split(',');
    campos[numero - 1] = campo;
    return campos.join(',');
}

// The import reads a punch line's numbers from its bytes. It takes what the
// reading of the decoded text always took (QStringView::toInt), which each
// case checks as well: one sign, ASCII blanks around, the text ending at a
// NUL; not the blank of byte A0, nor other digits, nor a number beyond an int.
TEST(LeeMarcacion, NumberFieldsAreReadAsTheirTextWas)
{
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // Rejected spellings carry the value 0 because toInt returns 0 on failure. Some literals are
    // split in two, since "\0" directly followed by 7 would be read as one octal escape and "\xa0"
    // followed by 7 as one longer hex escape. 18446744073709551616 is 2^64, which would wrap to 0
    // in a 64-bit sum without an overflow check.
    const struct {
        QByteArray campo;
        bool valido;
        int valor;
    } cases[] = {
        {"123", true, 123},
        {"+5", true, 5},
        {"-5", true, -5},
        {"-0", true, 0},
        {"007", true, 7},
        {"000000000000000000000000042", true, 42},
        {" 7", true, 7},
        {"7 ", true, 7},
        {"\t7\r", true, 7},
        {"\v\f 7\n", true, 7},
        {" +7 ", true, 7},
        {QByteArray("7\0x", 3), true, 7},
        {QByteArray("7 \0\xa0", 4), true, 7},
        {QByteArray("\0"
                    "7",
                    2),
         false, 0},
        {QByteArray(" \0"
                    "7",
                    3),
         false, 0},
        {"2147483647", true, kMax},
        {"-2147483648", true, kMin},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"18446744073709551616", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-5", false, 0},
        {"--5", false, 0},
        {"- 5", false, 0},
        {"1 2", false, 0},
        {"7.5", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"A7", false, 0},
        {"\xa0"
         "7",
         false, 0},
        {"7\xa0", false, 0},
        {"\xb2", false, 0},
        {"7\x85", false, 0},
        {"\x1f"
         "7",
         false, 0},
    };
    for (const auto& c : cases) {
        // Shown in hex because several fields hold a NUL or control bytes that would not print.
        SCOPED_TRACE(c.campo.toHex(' ').toStdString());
        bool ok = false;
        const int delTexto = QStringView(Ansi::decode(c.campo)).toInt(&ok);
        EXPECT_EQ(ok, c.valido);
        EXPECT_EQ(delTexto, c.valor);
        // The fields read as numbers. Only the spelling decides, not the calendar: a month of -5
        // or 2147483647 is accepted here.
        for (const int numero : {3, 4, 5, 6, 7, 8, 10, 12}) {
            SCOPED_TRACE(numero);
            const std::optional<CamposMarcacion> leida = leeMarcacion(conCampo(numero, c.campo));
            ASSERT_EQ(leida.has_value(), c.valido);
            if (!leida)
                continue;
            const int valores[] = {leida->anio,   leida->mes,      leida->dia,           leida->hora,
                                   leida->minuto, leida->empleado, leida->entradaSalida, leida->empresa};
            // Same order as valores. Only the replaced field takes the case's value: field 6 with
            // "007" expects 2024, 5, 3, 7, 7, 123, 0, 1. A number landing in the wrong member
            // therefore shows up.
            const int esperados[] = {numero == 3 ? c.valor : 2024, numero == 4 ? c.valor : 5,
                                     numero == 5 ? c.valor : 3,    numero == 6 ? c.valor : 14,
                                     numero == 7 ? c.valor : 7,    numero == 8 ? c.valor : 123,
                                     numero == 10 ? c.valor : 0,   numero == 12 ? c.valor : 1};
            EXPECT_TRUE(std::equal(std::begin(valores), std::end(valores), std::begin(esperados)));
        }
    }
}

TEST(LeeMarcacion, TwelveFieldsOfWhichTheImportReadsSome)
{
    const std::optional<CamposMarcacion> leida = leeMarcacion("Porteria \xd1orte,X100,2024,5,3,14,7,123,1,0,0,1");
    ASSERT_TRUE(leida.has_value());
    EXPECT_EQ(leida->reloj, QByteArrayView("Porteria \xd1orte"));
    EXPECT_EQ(QList<int>({leida->anio, leida->mes, leida->dia, leida->hora, leida->minuto, leida->empleado,
                          leida->entradaSalida, leida->empresa}),
              QList<int>({2024, 5, 3, 14, 7, 123, 0, 1}));

    // Exactly twelve fields are needed, so one comma too many fails even with nothing after it.
    // Twelve empty fields fail too, because the numbers cannot be read. The explicit length 34
    // keeps the bytes after the NUL, and the final CR passes as a blank around the last number.
    const struct {
        QByteArray linea;
        bool valida;
    } cases[] = {
        {"", false},
        {",", false},
        {",,,,,,,,,,,", false},
        {"Sur,S1,2024,5,3,14,7,123,1,0,0", false},
        {"Sur,S1,2024,5,3,14,7,123,1,0,0,1,", false},
        {"Sur,S1,2024,5,3,14,7,123,1,0,0,1,extra", false},
        {"Sur,S1,2024,5,3,14,7,123,1,0,0,", false},
        {",S1,2024,5,3,14,7,123,1,0,0,1", true},
        // The serial, the verification mode and the work code are not read.
        {"Sur,,2024,5,3,14,7,123,x,0,\xff,1", true},
        {QByteArray("S\0r,S\r1,2024,5,3,14,7,123,1,0,0,1\r", 34), true},
        {QByteArray(70000, ','), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linea.left(60).toStdString());
        EXPECT_EQ(leeMarcacion(c.linea).has_value(), c.valida);
    }
}

} // namespace
