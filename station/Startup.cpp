#include "station/Startup.h"

#include "database/BD.h"
#include "database/ConnectionText.h"
#include "station/Prompts.h"
#include "station/SecretFile.h"
#include "support/DirWin.h"

namespace station {

namespace {
// The database file password is a setting beside the location it belongs to;
// its default is the password the product's database files are made with.
const char* const kClaveBDClave = "CLAVEDB";
const char* const kClaveBDDefecto = "HX47NQ2D";

bool esPlano(const QString& ubicacion)
{
    const QString mayus = ubicacion.toUpper();
    return mayus.contains(QLatin1String("PROVIDER")) || mayus.contains(QLatin1String(".MDB"))
           || ubicacion.contains(QLatin1String("Driver={"));
}
} // namespace

QString TextoConexion(const QString& ubicacion, const QString& claveBD)
{
    if (ubicacion.contains(QLatin1String("Provider")) || ubicacion.contains(QLatin1String("Driver={")))
        return ubicacion;
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=") + ubicacion
           + QStringLiteral(";Jet OLEDB:Database Password=") + claveBD + QStringLiteral(";");
}

static QString claveBD(const QString& registro)
{
    return DirWin::LeeINI(registro, QStringLiteral("REGISTRO"), QString::fromLatin1(kClaveBDClave),
                          QString::fromLatin1(kClaveBDDefecto));
}

QString TextoConexionGuardado(const QString& registro)
{
    const QString ubicacion = DirWin::LeeINI(registro, QStringLiteral("REGISTRO"), QStringLiteral("DIRDB"), QString());
    return TextoConexion(esPlano(ubicacion) ? ubicacion : DirWin::RevelaTexto(ubicacion), claveBD(registro));
}

StartupResult Arranque()
{
    StartupResult r;
    const QString registro = DirWin::DirSistema() + QStringLiteral("/krvreg.dat");
    if (!DirWin::ExisteArchivo(registro)) {
        r.failure = QString::fromUtf8(kSinBaseDeDatos);
        return r;
    }

    QString ubicacion = DirWin::LeeINI(registro, QStringLiteral("REGISTRO"), QStringLiteral("DIRDB"), QString());
    if (esPlano(ubicacion)) {
        // A location the scrambled form cannot hold comes back empty: it is
        // used as it stands and left in the file, since storing the empty
        // form would lose the administrator's location for good.
        const QString oculta = DirWin::OcultaTexto(ubicacion);
        if (!oculta.isEmpty()) {
            DirWin::EscribeINI(registro, QStringLiteral("REGISTRO"), QStringLiteral("DIRDB"), oculta);
            ubicacion = DirWin::RevelaTexto(oculta);
        } else {
            writeStderrLine(QStringLiteral("Base de datos: la ubicación de %1 no cabe en su forma oculta y queda "
                                           "escrita sin ocultar")
                                .arg(registro));
        }
    } else {
        ubicacion = DirWin::RevelaTexto(ubicacion);
    }

    // The scrambled form keeps a password from the eye, not from a reader.
    if (BD::holdsPassword(ubicacion)
        || !DirWin::LeeINI(registro, QStringLiteral("REGISTRO"), QString::fromLatin1(kClaveBDClave), QString())
                .isEmpty())
        keepFromOthers(registro);
    if (!BD::ConectaBD(TextoConexion(ubicacion, claveBD(registro)))) {
        writeStderrLine(BD::connectFailureReason());
        switch (BD::connectFailureKind()) {
        case BD::ConnectFailureKind::Damaged:
            r.failure = QString::fromUtf8(kBaseDanada);
            break;
        case BD::ConnectFailureKind::WithoutTables:
            r.failure = QString::fromUtf8(kBaseSinTablas);
            break;
        case BD::ConnectFailureKind::Unopened:
            r.failure = QString::fromUtf8(kSinBaseDeDatos);
            break;
        }
        return r;
    }

    const QString lector = DirWin::DirPrograma() + QStringLiteral("/Lector.ini");
    r.cada = DirWin::LeeINI(lector, QStringLiteral("LECTOR"), QStringLiteral("CADA"), QStringLiteral("1"));
    r.desde = DirWin::LeeINI(lector, QStringLiteral("LECTOR"), QStringLiteral("DESDE"), QStringLiteral("0"));
    r.ok = true;
    return r;
}

} // namespace station
