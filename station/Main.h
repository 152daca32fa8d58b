#pragma once
#include <functional>
#include <optional>
#include <QElapsedTimer>
#include <QIcon>
#include <QWidget>

#include "clocks/RelojInfo.h"
#include "clocks/StationView.h"
#include "station/CycleReport.h"
#include "station/IconoBandeja.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;

namespace station {

class Led;
class Prompts;
class SharedReading;

// The station's main window: clock list, activity log, schedule fields and
// indicators. It lives behind its tray icon and drives the reading cycle.
class Main : public QWidget, public Reloj::StationView, public DirWin::TrayOwner {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "KRONVIA Lectura de Relojes - Servidor";
    static constexpr const char* kPreguntaSalir = "Desea salir de la aplicación de lectura de relojes?";
    // The activity log keeps this many of its newest lines.
    static constexpr int kMaxLineasLog = 5000;

    // `endProgram` ends the process at once (see endWhenSafe()).
    Main(Prompts& prompts, std::function<void()> endProgram, QWidget* parent = nullptr);
    ~Main() override;

    // The window's own start: shows the two schedule texts, adds the tray icon
    // and minimises the window (hidden behind the icon when there is a tray).
    void start(const QString& cada, const QString& desde);

    // The one call site of the cloud step, at the end of every cycle that
    // imported punches. Unset means no cloud step.
    void setCloudStep(std::function<void()> step) { cloudStep_ = std::move(step); }

    // Stations that share a database server share its terminals and its
    // cloud step through it. Unset (the embedded database) means alone.
    void setSharedReading(SharedReading* shared) { shared_ = shared; }

    // Called at the end of every cycle that got past the schedule rule, with
    // how each terminal's reading went.
    void setCycleEnd(std::function<void(const CycleReport&)> done) { cycleEnd_ = std::move(done); }

    // Text-file operations on files under the program directory (clocks/TextFiles.h).
    bool ExisteTXT(const QString& archivo, const QString& text);
    [[nodiscard]] QString InsertaTXT(const QString& archivo, const QString& text);

    // Handler of the cycle timer and of "Leer Relojes": the schedule rule, then a cycle.
    void TProcess_Timer();

    // Ends the program (SIGTERM, SIGINT, the confirmed exit): at once between
    // cycles; during a cycle at its next safe point (between records, lines
    // or clocks), so files and tables stay consistent and a terminal is left
    // usable; during the cloud step, whose waits hold nothing half-written,
    // at its next wait.
    void endWhenSafe();

    // Reloj::StationView
    void addLogLine(const QString& line) override;
    void setCaption(const QString& caption) override;
    QString caption() const override;
    void setClockLed(int colour) override;
    void processEvents() override;
    void addDatabaseFailure(const QString& line) override;

    // DirWin::TrayOwner
    void trayCallback(int codigo) override;
    QMenu* trayMenu() override { return MTray_; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void maximizar();
    void leaveField(QLineEdit* field, double minimo, double maximo, const QString& reemplazo, const QString& clave);
    void runCycle();
    void readFileSource();
    void readDatabaseSource();
    // One clock of the list, or the text of a line or row that gives none.
    struct ListedClock {
        std::optional<Reloj::RelojInfo> reloj;
        QString texto;
    };
    // Reads the listed clocks; false when a stop request cut the list short.
    bool readClocks(QList<ListedClock>& lista);
    void readClock(Reloj::RelojInfo& reloj);
    void importAndSync();
    // Puts the last caption asked for in the window's title.
    void showCaption();
    // Where a cycle is, for a stop request.
    enum class Phase { Idle, Reading, Cloud };
    Phase phase_ = Phase::Idle;
    bool trayAvailable() const;

    Prompts& prompts_;
    std::function<void()> endProgram_;
    std::function<void()> cloudStep_;
    std::function<void(const CycleReport&)> cycleEnd_;
    SharedReading* shared_ = nullptr;
    CycleReport report_;
    // While a terminal is read, its error lines are noted in its report.
    TerminalReading* reading_ = nullptr;
    QIcon icon_;

    QListWidget* relojes_ = nullptr;
    QListWidget* log_ = nullptr;
    QPushButton* CLeer_ = nullptr;
    QCheckBox* ChAuto_ = nullptr;
    QLineEdit* TInt_ = nullptr;
    QLabel* L_ = nullptr;
    QLineEdit* THra_ = nullptr;
    Led* ledDB_ = nullptr;
    QLabel* lDB_ = nullptr;
    Led* ledReloj_ = nullptr;
    QLabel* Label1_ = nullptr;
    Led* ledCloud_ = nullptr;
    QTimer* TProcess_ = nullptr;
    QMenu* MTray_ = nullptr;
    // A left press opens the menu only once no second press has followed
    // within the double-click interval: an open menu would take the second
    // press, and the double click would never restore the window.
    QTimer* leftPressMenu_ = nullptr;
    // When processEvents last let the events run, and when the window last
    // showed a caption; either happens again once this long has passed (a
    // few frames of the screen).
    static constexpr qint64 kEventRoundMs = 10;
    QElapsedTimer eventsRun_;
    QElapsedTimer titleShown_;
    // The last caption asked for, and the timer that shows it when it came too soon.
    QString caption_;
    QTimer* captionTimer_ = nullptr;
};

} // namespace station
