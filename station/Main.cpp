#include "station/Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "clocks/TextFiles.h"
#include "database/BD.h"
#include "station/Led.h"
#include "station/Prompts.h"
#include "support/StopRequest.h"

namespace station {

namespace {
// The window's layout is kept in twips, 15 to the pixel.
QRect twips(int left, int top, int width, int height)
{
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

constexpr int kColorNube = 12632064;

// A face a little wider than the one the layout was drawn for would cut the
// end of a label's text: its blanks (which leave room for the fields set in
// them) become narrower, its letters stay as they are.
void fitByNarrowerBlanks(QLabel* label)
{
    // Qt narrows each gap between words (a run of blanks is one gap) by the
    // word spacing: narrowed a quarter pixel at a time until the text fits.
    QFont font = label->font();
    const int width = label->contentsRect().width();
    for (qreal spacing = 0; QFontMetricsF(font).horizontalAdvance(label->text()) > width && spacing > -3;) {
        spacing -= 0.25;
        font.setWordSpacing(spacing);
    }
    label->setFont(font);
}
} // namespace

Main::Main(Prompts& prompts, std::function<void()> endProgram, QWidget* parent)
    : QWidget(parent), prompts_(prompts), endProgram_(std::move(endProgram)),
      icon_(QStringLiteral(":/station/lector-relojes.png"))
{
    setObjectName(QStringLiteral("Main"));
    captionTimer_ = new QTimer(this);
    captionTimer_->setSingleShot(true);
    connect(captionTimer_, &QTimer::timeout, this, &Main::showCaption);
    caption_ = QString::fromUtf8(kCaption);
    setWindowTitle(caption_);
    setWindowIcon(icon_);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(11310 / 15, 5085 / 15);
    // The layout was drawn for an 8-point sans-serif face; wider faces would
    // cut the texts, so narrow ones come first.
    QFont letra;
    letra.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("DejaVu Sans Condensed")});
    letra.setStyleHint(QFont::SansSerif);
    letra.setPointSizeF(8.25);
    setFont(letra);
    buildControls();
}

Main::~Main()
{
    BD::CierraBD();
}

void Main::buildControls()
{
    relojes_ = new QListWidget(this);
    relojes_->setObjectName(QStringLiteral("relojes"));
    relojes_->setGeometry(twips(240, 360, 5055, 3960));

    log_ = new QListWidget(this);
    log_->setObjectName(QStringLiteral("log"));
    log_->setGeometry(twips(5640, 360, 5415, 3960));

    CLeer_ = new QPushButton(QStringLiteral("Leer Relojes"), this);
    CLeer_->setObjectName(QStringLiteral("CLeer"));
    CLeer_->setGeometry(twips(240, 4440, 2055, 495));
    QFont negrita = CLeer_->font();
    negrita.setBold(true);
    CLeer_->setFont(negrita);
    connect(CLeer_, &QPushButton::clicked, this, &Main::TProcess_Timer);

    ChAuto_ = new QCheckBox(QStringLiteral("Leer Automáticamente cada:"), this);
    ChAuto_->setObjectName(QStringLiteral("ChAuto"));
    ChAuto_->setGeometry(twips(2640, 4560, 2415, 255));
    ChAuto_->setChecked(true);

    TInt_ = new QLineEdit(QStringLiteral("1"), this);
    TInt_->setObjectName(QStringLiteral("TInt"));
    TInt_->setGeometry(twips(5160, 4440, 615, 375));
    TInt_->setToolTip(QStringLiteral("60 para cada hora. 1440 para cada día."));
    TInt_->installEventFilter(this);

    L_ = new QLabel(QStringLiteral("minutos, empezando a las:              horas."), this);
    L_->setObjectName(QStringLiteral("L"));
    L_->setGeometry(twips(5880, 4560, 3015, 255));
    fitByNarrowerBlanks(L_);

    THra_ = new QLineEdit(QStringLiteral("0"), this);
    THra_->setObjectName(QStringLiteral("THra"));
    THra_->setGeometry(twips(7920, 4440, 375, 375));
    THra_->setToolTip(QStringLiteral("Escriba un número entre 0 y 23"));
    THra_->installEventFilter(this);

    ledDB_ = new Led(Reloj::kRojo, this);
    ledDB_->setObjectName(QStringLiteral("ledDB"));
    ledDB_->setGeometry(twips(9120, 4560, 255, 255));

    lDB_ = new QLabel(QStringLiteral("BD"), this);
    lDB_->setObjectName(QStringLiteral("lDB"));
    lDB_->setGeometry(twips(9480, 4560, 375, 375));
    lDB_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    ledReloj_ = new Led(Reloj::kRojo, this);
    ledReloj_->setObjectName(QStringLiteral("ledReloj"));
    ledReloj_->setGeometry(twips(9840, 4560, 255, 255));

    Label1_ = new QLabel(QStringLiteral("Reloj"), this);
    Label1_->setObjectName(QStringLiteral("Label1"));
    Label1_->setGeometry(twips(10200, 4560, 495, 375));
    Label1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    ledCloud_ = new Led(kColorNube, this);
    ledCloud_->setObjectName(QStringLiteral("ledCloud"));
    ledCloud_->setGeometry(twips(10680, 4560, 255, 255));

    TProcess_ = new QTimer(this);
    TProcess_->setObjectName(QStringLiteral("TProcess"));
    TProcess_->setInterval(1000);
    connect(TProcess_, &QTimer::timeout, this, &Main::TProcess_Timer);
    TProcess_->start();

    MTray_ = new QMenu(QStringLiteral("TRAY"), this);
    MTray_->setObjectName(QStringLiteral("MTray"));
    QAction* maximizarItem = MTray_->addAction(QStringLiteral("Maximizar"));
    maximizarItem->setObjectName(QStringLiteral("MnuTray1"));
    connect(maximizarItem, &QAction::triggered, this, &Main::maximizar);
    QAction* cerrarItem = MTray_->addAction(QStringLiteral("Cerrar"));
    cerrarItem->setObjectName(QStringLiteral("MnuTray2"));
    connect(cerrarItem, &QAction::triggered, this, &QWidget::close);

    leftPressMenu_ = new QTimer(this);
    leftPressMenu_->setSingleShot(true);
    leftPressMenu_->setInterval(QApplication::doubleClickInterval());
    connect(leftPressMenu_, &QTimer::timeout, this, [this] { MTray_->popup(QCursor::pos()); });
}

void Main::start(const QString& cada, const QString& desde)
{
    TInt_->setText(cada);
    THra_->setText(desde);
    DirWin::IconoBandeja(DirWin::NIM_ADD, this, windowTitle(), icon_);
    if (trayAvailable())
        setWindowState(Qt::WindowMinimized);
    else
        showMinimized();
}

bool Main::trayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable()
           && findChild<QSystemTrayIcon*>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

void Main::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable())
        hide();
}

void Main::maximizar()
{
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    raise();
    activateWindow();
}

void Main::trayCallback(int codigo)
{
    switch (codigo) {
    case kBotonIzquierdo:
        leftPressMenu_->start();
        break;
    case kBotonDerecho:
        MTray_->popup(QCursor::pos());
        break;
    case kDobleClic:
        leftPressMenu_->stop();
        maximizar();
        break;
    default:
        break;
    }
}

void Main::closeEvent(QCloseEvent* event)
{
    if (!prompts_.askYesNo(QString::fromUtf8(kPreguntaSalir))) {
        event->ignore();
        return;
    }
    DirWin::IconoBandeja(DirWin::NIM_DELETE, this, windowTitle(), icon_);
    event->accept();
    endWhenSafe();
}

void Main::endWhenSafe()
{
    support::requestStop();
    if (phase_ != Phase::Reading)
        endProgram_();
}

void Main::addLogLine(const QString& line)
{
    if (reading_ && line.startsWith(QLatin1String("Error")))
        reading_->error = line;
    log_->insertItem(0, line);
    while (log_->count() > kMaxLineasLog)
        delete log_->takeItem(log_->count() - 1);
    writeStderrLine(line);
}

void Main::addDatabaseFailure(const QString& line)
{
    report_.errorBaseDatos = line;
    addLogLine(line);
}

void Main::setCaption(const QString& caption)
{
    caption_ = caption;
    // A reading changes the caption at every hundredth record or line: the
    // window shows a caption at once when it showed the last one a while
    // ago, and otherwise once that while is over.
    if (!titleShown_.isValid() || titleShown_.hasExpired(kEventRoundMs))
        showCaption();
    else if (!captionTimer_->isActive())
        captionTimer_->start(int(kEventRoundMs));
}

void Main::showCaption()
{
    captionTimer_->stop();
    setWindowTitle(caption_);
    titleShown_.start();
}

QString Main::caption() const
{
    return caption_;
}

void Main::setClockLed(int colour)
{
    ledReloj_->setColour(colour);
}

void Main::processEvents()
{
    // A reading asks at every hundredth record or line, thousands of times
    // a second, and each round of the event loop polls its sources: the
    // events run at most once per kEventRoundMs, often enough for the window
    // to follow and for a stop request to be seen at once.
    if (eventsRun_.isValid() && !eventsRun_.hasExpired(kEventRoundMs))
        return;
    QCoreApplication::processEvents();
    eventsRun_.start();
}

bool Main::ExisteTXT(const QString& archivo, const QString& text)
{
    return Reloj::ExisteTXT(archivo, text);
}

QString Main::InsertaTXT(const QString& archivo, const QString& text)
{
    return Reloj::InsertaTXT(archivo, text);
}

} // namespace station
