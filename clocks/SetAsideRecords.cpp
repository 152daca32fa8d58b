/*
 * Turns unfit records into text lines, gathers them for one month's file at a time and counts them
 * by reason for the activity log. add() writes only when the month changes, so the caller has to
 * finish with write(); the count of new lines in summary() grows only there, so summary() comes
 * last.
 */
#include "clocks/SetAsideRecords.h"

#include <utility>

#include <QStringList>

#include "clocks/JournalIndex.h"
#include "clocks/PunchFiles.h"
#include "clocks/PunchLines.h"
#include "support/Ansi.h"
#include "support/DirWin.h"

namespace Reloj {
namespace {

// In the order the summary names them.
constexpr std::array<std::pair<Unfit, const char*>, 4> kReasons{{
    {Unfit::Reset, "reloj reiniciado"},
    {Unfit::Impossible, "fecha imposible"},
    {Unfit::Ahead, "fecha adelantada"},
    {Unfit::Code, "codigo ilegible"},
}};

const char* reasonText(Unfit why)
{
    for (const auto& [reason, text] : kReasons)
        if (reason == why)
            return text;
    return "";
}

QByteArray digits(int value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}

QByteArray stampOf(const Marcacion& m)
{
    return digits(m.anio, 4) + '-' + digits(m.mes, 2) + '-' + digits(m.dia, 2) + ' ' + digits(m.hora, 2) + ':'
           + digits(m.minuto, 2) + ':' + digits(m.segundo, 2);
}

} // namespace

SetAsideRecords::SetAsideRecords(const QString& clockName, const QString& serial, qint16 company)
    : clockName_(clockName), start_(Ansi::encode(textoDeCampo(clockName) + u',' + textoDeCampo(serial) + u',')),
      end_(',' + QByteArray::number(company))
{}

SetAsideRecords::~SetAsideRecords() = default;

void SetAsideRecords::add(const QString& month, Unfit why, const Marcacion& m, QByteArrayView code)
{
    // Counted before the search for a repeated line, so the totals include records already set
    // aside by earlier readings. The index is the value of why, so the array needs a slot for each
    // Unfit.
    ++reasons_[size_t(why)];
    if (month != month_) {
        // Lines of the previous month go to their own file before it is replaced; on the first
        // call there is no file and write() does nothing.
        write();
        month_ = month;
        file_ = std::make_unique<AppendFile>(DirWin::DirPrograma() + setAsideFile(month), AppendFile::Busqueda::Si);
    }
    // A comma inside a code would shift the fields, so 12,3 becomes 0x31322C33.
    const QByteArray line = start_ + stampOf(m) + ','
                            + (isPrintableCode(code) && !code.contains(',')
                                   ? code.toByteArray()
                                   : "0x" + code.toByteArray().toHex().toUpper())
                            + ',' + QByteArray::number(m.verificacion) + ',' + QByteArray::number(m.entradaSalida) + ','
                            + QByteArray::number(m.codigoTrabajo) + end_ + ',' + reasonText(why);
    if (file_->juntada(line) || journal::contiene(file_->ruta(), line))
        return;
    file_->agrega(line);
    ++pending_;
}

bool SetAsideRecords::write()
{
    if (!file_)
        return true;
    // Zeroed whether or not the write succeeds, so lines that failed are not added to written_ by
    // a later write.
    const int lines = std::exchange(pending_, 0);
    if (file_->escribe())
        written_ += lines;
    else if (error_.isEmpty())
        error_ = file_->error();
    return error_.isEmpty();
}

QString SetAsideRecords::summary() const
{
    int total = 0;
    QStringList why;
    for (const auto& [reason, text] : kReasons) {
        if (const int n = reasons_[size_t(reason)]) {
            total += n;
            why << QString::fromLatin1(text) + u' ' + QString::number(n);
        }
    }
    if (total == 0)
        return QString();
    // mid(1) drops the path's leading separator. The file named is that of the last month added
    // to, while the counts span all months.
    return QStringLiteral("Reloj ") + clockName_ + QStringLiteral(": ") + QString::number(total)
           + QStringLiteral(" marcaciones apartadas (") + why.join(QStringLiteral(", ")) + QStringLiteral("), ")
           + QString::number(written_) + QStringLiteral(" nuevas en ") + setAsideFile(month_).mid(1);
}

} // namespace Reloj
