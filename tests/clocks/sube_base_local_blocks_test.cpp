#include <gtest/gtest.h>
#include "clocks/Environment.h"
#include "clocks/SubeBaseLocal.h"
#include "support/Ansi.h"
#include "tests/clocks/fakes/FakeStationView.h"
#include "tests/clocks/punch_fakes/ProgramDir.h"

using namespace Reloj;
using punch_fakes::ProgramDir;

namespace {

// The import reads the punch file in blocks: lines that cross a block's end,
// a CR LF split between two blocks, a line longer than a block and a last
// line without line end are still whole lines. The lines here are no punches
// (eleven fields), so the import journals and logs them and needs no database.
TEST(SubeBaseLocalBlocks, LinesAcrossBlockEndsStayWhole)
{
    ProgramDir dir{QDateTime(QDate(2024, 5, 20), QTime(10, 15))};
    fakes::FakeStationView view;
    const Environment saved = environment();
    environment().view = &view;

    QList<QByteArray> lineas;
    QByteArray archivo;
    const auto agrega = [&](const QByteArray& linea, const QByteArray& fin) {
        lineas << linea;
        archivo += linea + fin;
    };
    for (int i = 0; archivo.size() < 65535 - 40; ++i)
        agrega("Sur,S\xd1," + QByteArray::number(i) + ",5,3,14,7,1,1,0,0", "\r\n");
    // The CR of this line is the last byte of the first block, its LF the first of the next.
    agrega(QByteArray(65535 - archivo.size(), 'x'), "\r\n");
    agrega("Sur,S1,2024,5,3,14,7,1,1,0,0", "\n");
    agrega(QByteArray(70000, ','), "\r\n");
    agrega("", "\r\n");
    agrega("Sur,S1,2024,5,3,14,8,1,1,0,0", "\r");
    ASSERT_EQ(archivo.at(65535), '\r');
    dir.append("/Marcaciones/2405.txt", archivo);

    SubeBaseLocal();
    QByteArray journal;
    QStringList log;
    for (const QByteArray& linea : lineas) {
        journal += linea + "\r\n";
        log.prepend("Linea de marcacion no valida: " + Ansi::decode(linea));
    }
    EXPECT_EQ(dir.read("/Marcaciones/2405 loglocal.txt"), journal);
    EXPECT_EQ(view.log, log);

    view.log.clear();
    SubeBaseLocal();
    EXPECT_TRUE(view.log.isEmpty());
    environment() = saved;
}

} // namespace
