#include "support/IniText.h"

#include <QList>

namespace support::ini {
namespace {

bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

QString trimmed(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One line of the file: its text and the terminator that followed it.
struct Line {
    QString text;
    QString end; // "\r\n", "\n" or "" for a last line without one
};

QList<Line> splitLines(const QString& content)
{
    QList<Line> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype lf = content.indexOf(u'\n', start);
        if (lf < 0) {
            lines.append({content.mid(start), QString()});
            break;
        }
        qsizetype textEnd = (lf > start && content[lf - 1] == u'\r') ? lf - 1 : lf;
        lines.append({content.mid(start, textEnd - start), content.mid(textEnd, lf + 1 - textEnd)});
        start = lf + 1;
    }
    return lines;
}

// The section a line opens, if it is a section line.
std::optional<QString> sectionName(const QString& line)
{
    const QString t = trimmed(line);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimmed(QStringView(t).mid(1, close - 1));
}

struct KeyLine {
    QString name;
    QString value;
};

std::optional<KeyLine> keyLine(const QString& line)
{
    qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return std::nullopt;
    QString name = trimmed(QStringView(line).left(eq));
    if (name.startsWith(u';'))
        return std::nullopt;
    return KeyLine{name, trimmed(QStringView(line).mid(eq + 1))};
}

// Where a key lives: the line of its section header and of the key itself.
struct Place {
    qsizetype section = -1;     // index of the section line, -1 when missing
    qsizetype lastContent = -1; // last non-blank line of that section
    qsizetype key = -1;         // index of the key line, -1 when missing
    QString keyName;            // the key as the file spells it
    QString value;
};

Place locate(const QList<Line>& lines, const QString& section, const QString& key)
{
    Place place;
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i].text)) {
            if (inside)
                break; // only the first matching section counts
            inside = sameName(*name, section);
            if (inside)
                place.section = place.lastContent = i;
            continue;
        }
        if (!inside)
            continue;
        if (!trimmed(lines[i].text).isEmpty())
            place.lastContent = i;
        if (place.key >= 0)
            continue;
        if (auto kv = keyLine(lines[i].text); kv && sameName(kv->name, key)) {
            place.key = i;
            place.keyName = kv->name;
            place.value = kv->value;
        }
    }
    return place;
}

QString join(const QList<Line>& lines)
{
    QString out;
    for (const Line& l : lines)
        out += l.text + l.end;
    return out;
}

const QString crlf = QStringLiteral("\r\n");

// A line inserted after this one needs it to be terminated.
void terminate(Line& line)
{
    if (line.end.isEmpty())
        line.end = crlf;
}

} // namespace

std::optional<QString> find(const QString& content, const QString& section, const QString& key)
{
    const Place place = locate(splitLines(content), section, key);
    if (place.key < 0)
        return std::nullopt;
    return place.value.left(maxValueLength);
}

QString withValue(const QString& content, const QString& section, const QString& key, const QString& value)
{
    QList<Line> lines = splitLines(content);
    const Place place = locate(lines, section, key);
    if (place.key >= 0) {
        lines[place.key].text = place.keyName + u'=' + value;
    } else if (place.section >= 0) {
        terminate(lines[place.lastContent]);
        lines.insert(place.lastContent + 1, Line{key + u'=' + value, crlf});
    } else {
        if (!lines.isEmpty())
            terminate(lines.last());
        lines.append(Line{u'[' + section + u']', crlf});
        lines.append(Line{key + u'=' + value, crlf});
    }
    return join(lines);
}

QString storedForm(const QString& value)
{
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    return trimmed(v).left(maxValueLength);
}

} // namespace support::ini
