/*
 * Turns a stored connection text into the database to open, and completes ODBC texts for their
 * driver. Nearly every function works on the key and value pairs that splitPairs cuts from a text,
 * and no result is kept between calls. resolveTarget chooses between SQLite, ODBC and nothing;
 * withTimeouts and withTransactionRollback add keys to an ODBC text, and qtDatabaseName gives the
 * form that Qt opens. That last form may have lost its "DSN=", by which odbcFamily finds the
 * driver, so the family has to be found before it.
 */
#include "database/ConnectionText.h"

#include <sql.h>
#include <sqlext.h>

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

namespace BD {
namespace {

using Pair = QPair<QString, QString>; // key as written, value without quotes

// Splits "key=value;key=\"va;lue\";..." into its pairs. Values may be quoted
// with " or ' (a doubled quote inside stands for one; the quotes are dropped)
// or, as ODBC writes them, enclosed in braces (kept, "}}" inside stands for "}").
QList<Pair> splitPairs(const QString& text)
{
    QList<Pair> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        // In "abc;DSN=x" the separator at 3 comes before the "=" at 7, so reading goes on at 4;
        // without this step the key would become "abc;DSN".
        if (eq < 0 || (semi >= 0 && semi < eq)) { // a part without "=": skipped
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        qsizetype j = eq + 1;
        while (j < n && text[j] == QLatin1Char(' '))
            ++j;
        QString value;
        if (j < n && (text[j] == QLatin1Char('"') || text[j] == QLatin1Char('\''))) {
            const QChar quote = text[j++];
            while (j < n) {
                if (text[j] == quote) {
                    // The value "a""b" in quotes is read as a"b: the first quote of the doubled
                    // pair is taken and both are stepped over, while a single one ends the value.
                    if (j + 1 < n && text[j + 1] == quote) {
                        value += quote;
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += text[j++];
            }
            // Whatever stands between the closing quote and the next separator is dropped. A quote
            // that is never closed takes the rest of the text as its value, and the outer loop
            // then ends.
            const qsizetype end = text.indexOf(QLatin1Char(';'), j);
            i = end < 0 ? n : end + 1;
        } else if (j < n && text[j] == QLatin1Char('{')) {
            // The braces stay in the value, so that a pair joined again as key=value still
            // protects a ";" inside it: PWD={a;b} gives the value {a;b}.
            value += text[j++];
            while (j < n) {
                value += text[j];
                if (text[j] == QLatin1Char('}')) {
                    if (j + 1 < n && text[j + 1] == QLatin1Char('}')) {
                        value += text[j + 1];
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            const qsizetype end = text.indexOf(QLatin1Char(';'), j);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype end = text.indexOf(QLatin1Char(';'), j);
            value = text.mid(j, (end < 0 ? n : end) - j).trimmed();
            i = end < 0 ? n : end + 1;
        }
        // A part such as "=x" has no key to look up and is left out.
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

QString valueOf(const QList<Pair>& pairs, const QString& key)
{
    // The first pair with the key wins when it is repeated. A missing key and one with an empty
    // value give the same empty result, so callers treat both as not set.
    for (const Pair& p : pairs)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0)
            return p.second;
    return {};
}

bool isSecret(const QString& key)
{
    return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0
           || key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
}

// The ODBC text without its password, for the reported connection text.
QString withoutSecrets(const QString& odbc)
{
    QStringList kept;
    for (const Pair& p : splitPairs(odbc)) {
        if (isSecret(p.first))
            continue;
        kept << p.first + QLatin1Char('=') + p.second;
    }
    return kept.join(QLatin1Char(';'));
}

Target odbcTarget(QString odbc)
{
    // The MariaDB driver refuses a text that ends in a separator, a common
    // ending of texts written for other platforms.
    while (odbc.endsWith(QLatin1Char(';')) || odbc.endsWith(QLatin1Char(' ')))
        odbc.chop(1);
    Target t;
    t.driver = Target::Driver::Odbc;
    // The database text keeps its password because the driver needs it to log in; only the
    // reported text goes through withoutSecrets.
    t.database = odbc;
    t.reported = QLatin1String("Provider=MSDASQL.1;Extended Properties=\"") + withoutSecrets(odbc) + QLatin1Char('"');
    return t;
}

// The ODBC part of a bridge provider text: its Extended Properties, or else
// the remaining keys with the ADO names of data source, user and password
// translated.
QString odbcPart(const QList<Pair>& pairs)
{
    // When Extended Properties is there it is the whole ODBC text, and the other keys of the
    // provider text are not looked at.
    const QString extended = valueOf(pairs, QLatin1String("Extended Properties"));
    if (!extended.isEmpty())
        return extended;
    QStringList parts;
    for (const Pair& p : pairs) {
        // These two keys are meant for the ADO side and mean nothing to an ODBC driver. For
        // example "Provider=MSDASQL;Data Source=relojes;User ID=u" becomes "DSN=relojes;UID=u".
        if (p.first.compare(QLatin1String("Provider"), Qt::CaseInsensitive) == 0
            || p.first.compare(QLatin1String("Persist Security Info"), Qt::CaseInsensitive) == 0)
            continue;
        QString key = p.first;
        if (key.compare(QLatin1String("Data Source"), Qt::CaseInsensitive) == 0)
            key = QLatin1String("DSN");
        else if (key.compare(QLatin1String("User ID"), Qt::CaseInsensitive) == 0)
            key = QLatin1String("UID");
        else if (key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0)
            key = QLatin1String("PWD");
        parts << key + QLatin1Char('=') + p.second;
    }
    return parts.join(QLatin1Char(';'));
}

// Qt's ODBC driver passes a text on unchanged only when it names a driver or
// a server; any other text it takes for a data source name and puts "DSN="
// before it. So a text with a DSN key hands over that name first.
QString qtOdbcName(const QString& odbc)
{
    if (odbc.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive)
        || odbc.contains(QLatin1String("SERVER="), Qt::CaseInsensitive))
        return odbc;
    static const QRegularExpression dsn(QStringLiteral("(^|;)\\s*DSN\\s*=\\s*([^;]*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = dsn.match(odbc);
    if (!m.hasMatch())
        return odbc;
    // From "UID=u;DSN=relojes;PORT=1" the match takes ";DSN=relojes", leaving "UID=u;PORT=1", and
    // the result is "relojes;UID=u;PORT=1". When the DSN key stands first, the separator after it
    // is left at the start of the rest and is removed below, so that the name is not followed by
    // two.
    QString rest = QString(odbc).remove(m.capturedStart(), m.capturedLength());
    if (rest.startsWith(QLatin1Char(';')))
        rest.remove(0, 1);
    return rest.isEmpty() ? m.captured(2) : m.captured(2) + QLatin1Char(';') + rest;
}

// The driver of an ODBC manager's data source, as its list of data sources
// names it; "" when there is no such source.
QString dataSourceDriver(const QString& dsn)
{
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return {};
    // The ODBC version has to be declared before the environment is used for anything else;
    // without it the driver manager refuses SQLDataSources as a call out of sequence.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    QString driver;
    SQLCHAR name[SQL_MAX_DSN_LENGTH + 1];
    SQLCHAR description[512];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT descriptionLength = 0;
    // The first call starts the list and the later ones continue it; the loop ends at the first
    // result that is no success, which includes the normal end of the list.
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST; SQL_SUCCEEDED(SQLDataSources(
             env, direction, name, sizeof name, &nameLength, description, sizeof description, &descriptionLength));
         direction = SQL_FETCH_NEXT) {
        if (QString::fromLocal8Bit(reinterpret_cast<const char*>(name)).compare(dsn, Qt::CaseInsensitive) == 0) {
            driver = QString::fromLocal8Bit(reinterpret_cast<const char*>(description));
            break;
        }
    }
    // Both ways out of the loop come here, so the environment handle is released whether or not
    // the name was found.
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return driver;
}

bool names(const QString& text, QLatin1StringView part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

// `text` with `key=value` appended unless it sets `key` already.
void addUnlessSet(QString& text, const QList<Pair>& pairs, const char* key, const QString& value)
{
    // `pairs` comes from the text as it was before any addition, so it shows what the text's
    // writer set and not what earlier calls appended.
    if (!valueOf(pairs, QLatin1String(key)).isEmpty())
        return;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char(';')))
        text += QLatin1Char(';');
    text += QLatin1String(key) + QLatin1Char('=') + value;
}

// Adds libpq options to the text's "pqopt={...}" (made when missing), each
// one that it does not hold yet.
void addLibpqOptions(QString& text, const QStringList& options)
{
    static const QRegularExpression pqopt(QStringLiteral("(^|;)\\s*pqopt\\s*=\\s*\\{"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pqopt.match(text);
    if (!m.hasMatch()) {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char(';')))
            text += QLatin1Char(';');
        text += QStringLiteral("pqopt={") + options.join(QLatin1Char(' ')) + QLatin1Char('}');
        return;
    }
    // The closing brace; "}}" inside stands for one.
    qsizetype end = m.capturedEnd();
    // The match ends just after the opening brace, so the scan starts at the first character of
    // the options. If no closing brace is found, `end` stays at the end of the text and the
    // options are added there.
    while (end < text.size()) {
        if (text[end] == QLatin1Char('}')) {
            if (end + 1 < text.size() && text[end + 1] == QLatin1Char('}')) {
                end += 2;
                continue;
            }
            break;
        }
        ++end;
    }
    const QString held = text.mid(m.capturedEnd(), end - m.capturedEnd());
    QString added;
    for (const QString& option : options) {
        const QString key = option.section(QLatin1Char('='), 0, 0);
        // The name must start the options or follow a blank, so a longer name that merely ends in
        // it does not count as set. Escaping keeps the name from being read as a pattern.
        const QRegularExpression set(QStringLiteral("(^|\\s)") + QRegularExpression::escape(key)
                                         + QStringLiteral("\\s*="),
                                     QRegularExpression::CaseInsensitiveOption);
        if (!set.match(held).hasMatch())
            added += QLatin1Char(' ') + option;
    }
    // With "pqopt={connect_timeout=5}" the result is "pqopt={connect_timeout=5 keepalives_count=4
    // tcp_user_timeout=30000}": the value already held stays, and the leading blank of `added`
    // separates the options. In empty braces that blank is trimmed.
    text.insert(end, held.trimmed().isEmpty() ? added.trimmed() : added);
}

} // namespace

OdbcFamily odbcFamily(const QString& odbc)
{
    const QList<Pair> pairs = splitPairs(odbc);
    // A driver named in the text is preferred, and the ODBC manager is asked only when there is
    // none. A data source that is not found leaves the name empty, which ends as Other.
    QString driver = valueOf(pairs, QLatin1String("Driver"));
    if (driver.isEmpty()) {
        const QString dsn = valueOf(pairs, QLatin1String("DSN"));
        driver = dsn.isEmpty() ? QString() : dataSourceDriver(dsn);
    }
    // The name may be a title in braces or the path of the driver's library, so parts of it are
    // looked for, including the library names maodbc, myodbc and psqlodbc.
    if (names(driver, QLatin1String("MariaDB")) || names(driver, QLatin1String("MySQL"))
        || names(driver, QLatin1String("maodbc")) || names(driver, QLatin1String("myodbc")))
        return OdbcFamily::MariaDb;
    if (names(driver, QLatin1String("PostgreSQL")) || names(driver, QLatin1String("psqlodbc")))
        return OdbcFamily::PostgreSql;
    return OdbcFamily::Other;
}

QString withTimeouts(const QString& odbc, OdbcFamily family)
{
    const QList<Pair> pairs = splitPairs(odbc);
    const QString seconds = QString::number(kNetworkTimeoutSeconds);
    QString text = odbc;
    switch (family) {
    case OdbcFamily::MariaDb:
        addUnlessSet(text, pairs, "READ_TIMEOUT", seconds);
        addUnlessSet(text, pairs, "WRITE_TIMEOUT", seconds);
        addUnlessSet(text, pairs, "CONN_TIMEOUT", seconds);
        break;
    case OdbcFamily::PostgreSql: {
        // A third of the time before the first probe, the rest for four
        // probes without an answer.
        const int idle = kNetworkTimeoutSeconds / 3;
        // With 30 seconds, idle is 10 and the interval (30 - 10) / 4 = 5, so a silent server is
        // given up after 10 + 4 * 5 = 30 seconds. A changed limit should leave these divisions
        // without a remainder, or the sum falls short of it.
        const int probes = 4;
        addUnlessSet(text, pairs, "KeepaliveTime", QString::number(idle));
        addUnlessSet(text, pairs, "KeepaliveInterval", QString::number((kNetworkTimeoutSeconds - idle) / probes));
        // libpq takes tcp_user_timeout in milliseconds, hence 30 * 1000 = 30000, but
        // connect_timeout in seconds.
        addLibpqOptions(text, {QStringLiteral("keepalives_count=%1").arg(probes),
                               QStringLiteral("tcp_user_timeout=%1").arg(kNetworkTimeoutSeconds * 1000),
                               QStringLiteral("connect_timeout=%1").arg(kNetworkTimeoutSeconds)});
        break;
    }
    case OdbcFamily::Other:
        break;
    }
    return text;
}

QString qtDatabaseName(const Target& target)
{
    return target.driver == Target::Driver::Odbc ? qtOdbcName(target.database) : target.database;
}

QString withTransactionRollback(const QString& odbc)
{
    // Only the presence of the key counts, whatever its value, so a level chosen by the text is
    // not overridden.
    for (const Pair& p : splitPairs(odbc))
        if (p.first.compare(QLatin1String("Protocol"), Qt::CaseInsensitive) == 0
            || p.first.compare(QLatin1String("A1"), Qt::CaseInsensitive) == 0)
            return odbc;
    return odbc + QLatin1String(";Protocol=7.4-1");
}

QStringList passwordsOf(const QString& textoConexion)
{
    QStringList found;
    for (const Pair& p : splitPairs(textoConexion)) {
        if (isSecret(p.first) && !p.second.isEmpty()) {
            // The value as written goes in before its inner form, {a}}b} before a}b, so a caller
            // that blanks them in this order also removes the braces.
            found << p.second;
            // As ODBC writes it in braces, and as the driver reads it.
            if (p.second.size() > 1 && p.second.startsWith(QLatin1Char('{')) && p.second.endsWith(QLatin1Char('}')))
                found << p.second.mid(1, p.second.size() - 2).replace(QLatin1String("}}"), QLatin1String("}"));
        }
        // The quotes around Extended Properties are already gone, so its value can be split as a
        // connection text of its own.
        if (p.first.compare(QLatin1String("Extended Properties"), Qt::CaseInsensitive) == 0)
            found << passwordsOf(p.second);
    }
    return found;
}

Target resolveTarget(const QString& textoConexion)
{
    const QString text = textoConexion.trimmed();
    const QList<Pair> pairs = splitPairs(text);
    const QString provider = valueOf(pairs, QLatin1String("Provider"));

    // The provider is judged before the search for "Driver={", because a bridge text may hold that
    // within its Extended Properties and must still be unwrapped first.
    if (!provider.isEmpty()) {
        if (provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive)) {
            Target t;
            t.driver = Target::Driver::Sqlite;
            t.database = valueOf(pairs, QLatin1String("Data Source"));
            t.reported = QLatin1String("Provider=") + provider + QLatin1String(";Data Source=") + t.database;
            // Without a Data Source there is no file to open, so the target becomes None although
            // the provider is known.
            if (t.database.isEmpty())
                t.driver = Target::Driver::None;
            return t;
        }
        if (provider.startsWith(QLatin1String("MSDASQL"), Qt::CaseInsensitive))
            return odbcTarget(odbcPart(pairs));
        return {};
    }
    if (text.contains(QLatin1String("Driver={"), Qt::CaseInsensitive))
        return odbcTarget(text);

    // What is left is taken whole as a file path, even if it contains "=" or ";"; an empty or
    // blank text gives None.
    Target t;
    t.driver = text.isEmpty() ? Target::Driver::None : Target::Driver::Sqlite;
    t.database = text;
    t.reported = text;
    return t;
}

} // namespace BD
