// SPDX-License-Identifier: MIT
// The operator's window driven through its actions against a real admin server in process.
#include "CliRun.h"
#include "core/SettingsStore.h"
#include "platform/UserSettings.h"
#include "support/FileSizeLimit.h"
#include "support/GatedKeyring.h"
#include "support/Loopback.h"
#include "support/ScriptedServer.h"
#include "test-server/AdminTestServer.h"
#include "ui/ErrorBox.h"
#include "ui/StreamTableModel.h"
#include "ui/UnitFormHistory.h"
#include "ui/UnitFormMain.h"
#include "ui/WindowFonts.h"
#include "window/FormMainRules.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using TKind = TAdminTestServer::TCommand::TKind;

const std::string Password = "s3cret pass";
const std::string Latin1Name("caf\xE9 \xFF", 6); // not valid UTF-8

// A real admin server on a loopback address of its own.
struct TServer
{
    explicit TServer(std::vector<std::string> records
        = { "news\t12\t1", "music\tn/a\t0", Latin1Name + "\t3\t1" },
        const std::string& password = Password)
        : Server(Options(std::move(records), password))
        , Address(StartOnLoopback(Server))
    { }

    static TAdminTestServer::TOptions Options(
        std::vector<std::string> records, const std::string& password)
    {
        TAdminTestServer::TOptions options;
        options.Password = password;
        options.Records = std::move(records);
        return options;
    }

    std::vector<TAdminTestServer::TCommand> Available() const
    {
        std::vector<TAdminTestServer::TCommand> result;
        for (const auto& command : Server.Commands())
            if (command.Kind == TKind::Available)
                result.push_back(command);
        return result;
    }

    TAdminTestServer Server;
    std::string Address;
};

QString Text(const std::string& bytes)
{
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QStringList LogLines(const TFormMain& form)
{
    const QString text = form.MemoInfo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QString Cell(const TFormMain& form, int row, int column)
{
    const auto& model = form.StreamTable();
    return model.data(model.index(row, column)).toString();
}

// One pass of a real event loop, so the window gets its idle time.
void RunIdle()
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
}

// The real event loop, idle time included, as the program runs it.
void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunIdleUntil(const std::function<bool()>& done, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        RunIdle();
        QTest::qWait(5);
    }
    return true;
}

// Runs the event loop with nothing but the admin thread's wakes to drive it, until done()
// holds. Returns false when it took a watchdog's event (after timeoutMs) to get there.
bool RunLoopWithoutInputUntil(const std::function<bool()>& done, int timeoutMs = 15000)
{
    if (done())
        return true;
    QEventLoop loop;
    bool reached = false;
    const auto check = [&] {
        if (!reached && done()) {
            reached = true;
            loop.quit();
        }
    };
    const auto connection = QObject::connect(QAbstractEventDispatcher::instance(),
        &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return over; }))
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    {
        std::lock_guard lock(mutex);
        over = true;
    }
    finished.notify_all();
    watchdog.join();
    QObject::disconnect(connection);
    return reached;
}

// Runs only the calls queued to the window itself (the ends of its settings tasks), none of
// the admin thread's, until done() holds.
bool RunWindowCallsOnlyUntil(QObject& window, const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(15000))
            return false;
        QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    }
    return true;
}

// A click as the window system reports it (so a right click also asks for the context menu),
// delivered at once. Unlike QTest's window clicks it runs no other pending event: the admin
// thread's calls wait, so a request the window has recorded stays pending until the test lets
// the event loop run.
void ClickNow(QWidget* widget, Qt::MouseButton button, QPoint at)
{
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    const QPoint local = widget->mapTo(top, at);
    const QPointF global = window->mapToGlobal(local);
    qt_handleMouseEvent(window, local, global, button, button, QEvent::MouseButtonPress, {},
        ++QTest::lastMouseTimestamp);
    qt_handleMouseEvent(window, local, global, {}, button, QEvent::MouseButtonRelease, {},
        ++QTest::lastMouseTimestamp);
    QTest::lastMouseTimestamp += QTest::mouseDoubleClickInterval;
}

// Selects the row with a click and opens the table's context menu on it with a right click.
// Reads the open menu beside the row: "<Available cell> | <entry enabled> | <check mark>".
QString OpenContextMenuOn(TFormMain& form, int row)
{
    QWidget* viewport = form.ListViewMain->viewport();
    const QModelIndex cell = form.StreamTable().index(row, TStreamTableModel::ColumnAvailable);
    const QPoint at = form.ListViewMain->visualRect(cell).center();
    ClickNow(viewport, Qt::LeftButton, at);
    ClickNow(viewport, Qt::RightButton, at);
    if (!form.PopupMenuMain->isVisible())
        return QStringLiteral("menu not open");
    const QAction* entry = form.MenuitemAvailable;
    return cell.data().toString() + (entry->isEnabled() ? " | enabled" : " | disabled")
        + (entry->isChecked() ? " | checked" : " | unchecked");
}

void ClickMenuEntry(QMenu* menu, QAction* entry)
{
    ClickNow(menu, Qt::LeftButton, menu->actionGeometry(entry).center());
}

// Stores host and password as an earlier run of the program does, in a process of its own, so
// that this one has not used the keyring yet.
bool StoreAsAnEarlierRun(const std::string& host, const std::string& password)
{
    const QList<QStringList> runs { { "write-login", Text(host), Text(password) } };
    for (const QStringList& arguments : runs) {
        QProcess probe;
        probe.start(QStringLiteral(KIVO_SETTINGS_PROBE), arguments);
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit
            || probe.exitCode() != 0) {
            qWarning("%s", probe.readAllStandardError().constData());
            return false;
        }
    }
    return true;
}

// What the command line makes of the remembered settings, on the desktop's own session bus:
// its exit code and standard error.
TCliResult RunListCli(std::vector<std::string> arguments, const QByteArray& sessionBus)
{
    arguments.push_back("list");
    return RunCli({ std::move(arguments),
        { { "DBUS_SESSION_BUS_ADDRESS", sessionBus.toStdString() },
            { "XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME").toStdString() } } });
}

// Every regular file under folder whose bytes hold text in any of the forms a program might
// write it in: as it is, UTF-16 either way round, base64, hex, percent-encoded.
QStringList FilesHolding(const QString& folder, const std::string& text)
{
    const QByteArray raw = QByteArray::fromStdString(text);
    const QString unicode = QString::fromUtf8(raw);
    QByteArray utf16le;
    QByteArray utf16be;
    for (const QChar c : unicode) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const QList<QByteArray> forms { raw, utf16le, utf16be, raw.toBase64(),
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals), raw.toHex(),
        raw.toHex().toUpper(), QUrl::toPercentEncoding(unicode) };
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QByteArray& form : forms)
            if (bytes.contains(form))
                holding << file.fileName();
    }
    return holding;
}

// The longest time a 5 ms timer went without firing while it ran: how long the window thread
// was kept from its event loop.
class THeartbeat final
{
public:
    THeartbeat()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout,
            [this] { FLongestGap = std::max(FLongestGap, FSinceTick.restart()); });
        FSinceTick.start();
        FTimer.start();
    }

    qint64 LongestGapMs() const { return std::max(FLongestGap, FSinceTick.elapsed()); }

private:
    QTimer FTimer;
    QElapsedTimer FSinceTick;
    qint64 FLongestGap = 0;
};

QStringList ShownNames(const TFormMain& form)
{
    QStringList names;
    for (int row = 0; row < form.StreamTable().rowCount(); ++row)
        names << Cell(form, row, TStreamTableModel::ColumnStream);
    return names;
}

std::optional<int> SelectedRow(const TFormMain& form)
{
    const QModelIndexList rows = form.ListViewMain->selectionModel()->selectedRows();
    return rows.isEmpty() ? std::nullopt : std::optional(rows.first().row());
}

// Answers the next question box with its button, once it shows; keeps its text.
void AnswerNextQuestion(QMessageBox::StandardButton answer, QString* text)
{
    QTimer::singleShot(0, [answer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            AnswerNextQuestion(answer, text);
            return;
        }
        *text = box->windowTitle() + QLatin1String(" | ") + box->text();
        QTest::mouseClick(box->button(answer), Qt::LeftButton);
    });
}

bool Connected(const TFormMain& form)
{
    return !form.ActionConnect->isEnabled() && form.ActionDisconnect->isEnabled();
}

bool NotConnected(const TFormMain& form)
{
    return form.ActionConnect->isEnabled() && !form.ActionDisconnect->isEnabled();
}

} // namespace

class TFormMainTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> FConfig;
    QStringList FErrorBoxes;

    std::unique_ptr<TFormMain> NewForm(
        const std::function<void(TFormMainRules& rules)>& addCommands = {})
    {
        auto form = std::make_unique<TFormMain>(nullptr, addCommands);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("the window was not exposed");
        return form;
    }

    static void StartConnect(TFormMain& form, const std::string& host, const std::string& password)
    {
        // As an operator would: once the button is enabled (the remembered password is in).
        if (!RunIdleUntil([&] { return form.ToolButtonConnect->isEnabled(); }))
            qWarning("Connect was not enabled");
        form.EditHost->setText(Text(host));
        form.EditPassword->setText(Text(password));
        QTest::mouseClick(form.ToolButtonConnect, Qt::LeftButton);
    }

    // Connects and waits until the rows are in and the toolbar shows the connection.
    static bool ConnectAndList(TFormMain& form, const TServer& server)
    {
        StartConnect(form, server.Address, Password);
        return RunIdleUntil([&] {
            return form.StreamTable().rowCount() == static_cast<int>(server.Server.Records().size())
                && Connected(form);
        });
    }

private slots:
    void initTestCase()
    {
        // Connect stores the password in the Secret Service: never in the user's own keyring.
        QVERIFY2(qEnvironmentVariableIsSet("KIVO_TEST_SESSION_INNER"),
            "run these tests inside scripts/test-session");
        // A blinking cursor would wake the event loop and hide a missing wake-up.
        QApplication::setCursorFlashTime(0);
        TErrorBox::SetTitle(QStringLiteral("Kivo Client Software"));
        RegisterFontSubstitutes();
    }

    void init()
    {
        FConfig = std::make_unique<QTemporaryDir>();
        QVERIFY(FConfig->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfig->path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(FConfig->path() + QStringLiteral("/state")));
        FErrorBoxes.clear();
        TErrorBox::SetHandler([this](const QString& caption, const QString& text) {
            FErrorBoxes << caption + QLatin1String(" | ") + text;
        });
    }

    void cleanup()
    {
        TErrorBox::SetHandler({});
        QCOMPARE(FErrorBoxes, QStringList());
    }

    void designAndStateBeforeTheFirstConnect()
    {
        auto form = NewForm();
        QCOMPARE(form->windowTitle(), u"Kivo Admin");
        const QList<std::pair<const char*, const char*>> components {
            { "ListViewMain", "QTableView" }, { "CoolBarMain", "QFrame" },
            { "ToolBarMain", "QToolBar" }, { "EditHost", "QLineEdit" }, { "ToolButton1", "QFrame" },
            { "EditPassword", "QLineEdit" }, { "ToolButton2", "QFrame" },
            { "ToolButtonConnect", "QToolButton" }, { "ToolButton3", "QToolButton" },
            { "MemoInfo", "QPlainTextEdit" }, { "ImageListMain", "TImageList" },
            { "ActionListMain", "QObject" }, { "ActionConnect", "TAction" },
            { "ActionAvailable", "TAction" }, { "ActionDisconnect", "TAction" },
            { "ActionExit", "TAction" }, { "ActionAbout", "TAction" }, { "PopupMenuMain", "QMenu" },
            { "MenuitemAvailable", "QAction" }, { "MainMenu1", "QMenuBar" },
            { "MenuitemFile", "QMenu" }, { "MenuitemExit", "QAction" }, { "MenuitemHelp", "QMenu" },
            { "MenuitemAbout", "QAction" }
        };
        for (const auto& [name, kind] : components) {
            const QObject* component = form->findChild<QObject*>(QLatin1String(name));
            QVERIFY2(component, name);
            QCOMPARE(component->metaObject()->className(), kind);
        }

        QCOMPARE(form->EditHost->toolTip(), u"Enter Host IP");
        QCOMPARE(form->EditHost->width(), 236);
        QCOMPARE(form->EditPassword->toolTip(), u"Enter Password");
        QCOMPARE(form->EditPassword->width(), 121);
        QCOMPARE(form->EditPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(form->EditPassword->style()->styleHint(
                     QStyle::SH_LineEdit_PasswordCharacter, nullptr, form->EditPassword),
            int('*'));
        QCOMPARE(form->ToolButtonConnect->defaultAction(), form->ActionConnect);
        QCOMPARE(form->ToolButton3->defaultAction(), form->ActionDisconnect);
        QCOMPARE(form->ActionConnect->toolTip(), u"Connect to Kivo Server");
        QCOMPARE(form->ActionDisconnect->toolTip(), u"Disconnect from Kivo Server");
        QCOMPARE(form->MemoInfo->height(), 89);
        QCOMPARE(form->ImageListMain->Count(), 3);
        QCOMPARE(form->ToolButtonRefresh->defaultAction(), form->ActionRefresh);
        QCOMPARE(form->ActionRefresh->toolTip(), u"Fetch the stream list again");

        QHeaderView* header = form->ListViewMain->horizontalHeader();
        QCOMPARE(header->sectionSize(1), 100);
        QCOMPARE(header->sectionSize(2), 100);
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
        QVERIFY(!form->ListViewMain->verticalHeader()->isVisible());
        QVERIFY(!form->ListViewMain->showGrid());
        QVERIFY(!form->ListViewMain->isSortingEnabled());
        QCOMPARE(form->ListViewMain->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(form->ListViewMain->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(form->ListViewMain->editTriggers(), QAbstractItemView::NoEditTriggers);

        QStringList menus;
        for (const QAction* entry : form->MainMenu1->actions())
            menus << entry->text();
        QCOMPARE(menus, QStringList({ "&File", "&Help" }));
        const QList<QAction*> fileEntries = form->MenuitemFile->actions();
        QCOMPARE(fileEntries.size(), 6);
        QCOMPARE(fileEntries[0], form->MenuitemRefresh);
        QCOMPARE(fileEntries[1], form->MenuitemAutoRefresh);
        QVERIFY(fileEntries[2]->isSeparator());
        QCOMPARE(fileEntries[3], form->MenuitemForgetHost);
        QCOMPARE(form->MenuitemForgetHost->text(), u"&Forget This Host...");
        QVERIFY(!form->MenuitemForgetHost->isEnabled()); // the host field is empty
        QVERIFY(fileEntries[4]->isSeparator());
        QCOMPARE(fileEntries[5], form->MenuitemExit);
        QCOMPARE(form->MenuitemExit->text(), u"E&xit");
        const QList<QAction*> helpEntries = form->MenuitemHelp->actions();
        QCOMPARE(helpEntries.size(), 3);
        QCOMPARE(helpEntries[0], form->MenuitemHistory);
        QVERIFY(helpEntries[1]->isSeparator());
        QCOMPARE(helpEntries[2], form->MenuitemAbout);
        QCOMPARE(form->MenuitemHistory->text(), u"&History...");
        QCOMPARE(form->MenuitemAbout->text(), u"&About");
        QCOMPARE(form->PopupMenuMain->actions(),
            QList<QAction*>({ form->MenuitemAvailable, form->MenuitemSetShown->menuAction() }));
        QCOMPARE(form->MenuitemAvailable->text(), u"Available");

        // Tab order: table, host, password, the buttons, the filter, log. Qt skips a disabled
        // button and a hidden one.
        QWidget* focus = form->ListViewMain;
        QList<QWidget*> order;
        for (int i = 0; i < 8; ++i) {
            order << focus;
            focus = focus->nextInFocusChain();
            while (focus->focusPolicy() == Qt::NoFocus || !focus->isVisible())
                focus = focus->nextInFocusChain();
        }
        QCOMPARE(order,
            QList<QWidget*>({ form->ListViewMain, form->EditHost, form->EditPassword,
                form->ToolButtonConnect, form->ToolButton3, form->ToolButtonRefresh,
                form->EditFilter, form->MemoInfo }));
        QCOMPARE(form->ListViewMain->parentWidget(), form->SplitterMain);
        QCOMPARE(form->MemoInfo->parentWidget(), form->SplitterMain);

        // What a screen reader announces; the empty edits say what goes in them.
        const QList<std::tuple<QWidget*, const char*, const char*>> announced {
            { form->EditHost, "Host", "Enter Host IP" },
            { form->EditPassword, "Password", "Enter Password" },
            { form->ToolButtonConnect, "Connect", "Connect to Kivo Server" },
            { form->ToolButton3, "Disconnect", "Disconnect from Kivo Server" },
            { form->ListViewMain, "Streams",
                "The server's streams: name, viewers and whether each is available" },
            { form->MemoInfo, "Log", "Every status message of the connection" }
        };
        for (const auto& [widget, name, description] : announced) {
            QCOMPARE(widget->accessibleName(), QLatin1String(name));
            QCOMPARE(widget->accessibleDescription(), QLatin1String(description));
        }
        QCOMPARE(form->EditHost->placeholderText(), u"Host");
        QCOMPARE(form->EditPassword->placeholderText(), u"Password");

        // Connect once the remembered password (none here) has been read.
        QVERIFY(RunIdleUntil([&] { return NotConnected(*form); }));
        QCOMPARE(form->StreamTable().rowCount(), 0);
        QVERIFY(LogLines(*form).isEmpty());
        emit form->PopupMenuMain->aboutToShow();
        QVERIFY(!form->MenuitemAvailable->isEnabled());
        QVERIFY(form->MenuitemExit->isEnabled());
        QVERIFY(form->MenuitemAbout->isEnabled());
    }

    void connectShowsTheLogAndTheRows()
    {
        TServer server;
        auto form = NewForm();
        QVERIFY(ConnectAndList(*form, server));
        QCOMPARE(LogLines(*form),
            QStringList({ "Connected successfully, Authorizing...", "Authorized successfully" }));
        const QList<QStringList> rows { { "news", "12", "Yes" }, { "music", "n/a", "No" },
            { Text(Latin1Name), "3", "Yes" } };
        for (int row = 0; row < rows.size(); ++row)
            for (int column = 0; column < 3; ++column)
                QCOMPARE(Cell(*form, row, column), rows[row][column]);
        const auto commands = server.Server.Commands();
        QCOMPARE(commands.size(), 2u);
        QVERIFY(commands[0].Kind == TKind::Password && commands[0].Accepted);
        QVERIFY(commands[1].Kind == TKind::ListGames);
    }

    void availableEntryFollowsTheCellAndSendsTheRowsExactBytes_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("shownAvailable");
        QTest::newRow("text name, shown No") << 1 << QByteArray("music") << false;
        QTest::newRow("bytes that are not UTF-8, shown Yes")
            << 2 << QByteArray::fromStdString(Latin1Name) << true;
    }

    // The context menu's entry is clicked as the operator does; each time the menu opens, its
    // check mark is the row's Available cell, also after a click that changed nothing.
    void availableEntryFollowsTheCellAndSendsTheRowsExactBytes()
    {
        QFETCH(int, row);
        QFETCH(QByteArray, name);
        QFETCH(bool, shownAvailable);
        const auto yesNo = [](bool available) {
            return available ? QStringLiteral("Yes") : QStringLiteral("No");
        };
        TServer server;
        auto form = NewForm();
        QVERIFY(ConnectAndList(*form, server));
        QMenu* menu = form->PopupMenuMain;
        QAction* entry = form->MenuitemAvailable;
        const auto shows = [](bool available) {
            return available ? QStringLiteral("Yes | enabled | checked")
                             : QStringLiteral("No | enabled | unchecked");
        };

        QCOMPARE(OpenContextMenuOn(*form, row), shows(shownAvailable));
        ClickMenuEntry(menu, entry);
        QVERIFY(!menu->isVisible());
        QCOMPARE(Cell(*form, row, 2), yesNo(!shownAvailable));
        QCOMPARE(OpenContextMenuOn(*form, row), shows(!shownAvailable));
        // Still pending (no event has run since, so the thread cannot have lowered the flag):
        // a second choice changes neither the request nor the cell, nor the mark.
        ClickMenuEntry(menu, entry);
        QCOMPARE(Cell(*form, row, 2), yesNo(!shownAvailable));
        QCOMPARE(OpenContextMenuOn(*form, row), shows(!shownAvailable));
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(!menu->isVisible());

        const QString toggled = Text(name.toStdString() + " availability toggled");
        QVERIFY(RunIdleUntil([&] { return LogLines(*form).contains(toggled); }));
        QVERIFY(server.Server.WaitForCommands(3, 10000));
        auto sent = server.Available();
        QCOMPARE(sent.size(), 1u);
        QCOMPARE(QByteArray::fromStdString(sent[0].Argument), name);
        QCOMPARE(sent[0].Value, shownAvailable ? 0 : 1);

        // The flag is down again: the same row now asks for the opposite value.
        QCOMPARE(OpenContextMenuOn(*form, row), shows(!shownAvailable));
        ClickMenuEntry(menu, entry);
        QCOMPARE(Cell(*form, row, 2), yesNo(shownAvailable));
        QCOMPARE(OpenContextMenuOn(*form, row), shows(shownAvailable));
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(RunIdleUntil([&] { return LogLines(*form).count(toggled) == 2; }));
        QVERIFY(server.Server.WaitForCommands(4, 10000));
        sent = server.Available();
        QCOMPARE(sent.size(), 2u);
        QCOMPARE(QByteArray::fromStdString(sent[1].Argument), name);
        QCOMPARE(sent[1].Value, shownAvailable ? 1 : 0);
        QCOMPARE(Cell(*form, row, 2), yesNo(shownAvailable));
    }

    // A stream's name is the server's to choose, and reaches the log in "<name> availability
    // toggled": a CR or a paragraph separator in it shows as a mark on that status's one line,
    // as in the table, while the command names the stream by its exact bytes. Only a socket
    // error's own line break starts a line.
    void serverBytesShowAsMarksAndStartNoLogLine()
    {
        const std::string name = "Jazz\rDisconnected\r\xE2\x80\xA9"
                                 "Disconnected\xE2\x80\xAE";
        const QString shown
            = QStringLiteral(u"Jazz\u240DDisconnected\u240D\uFFFDDisconnected\uFFFD");
        TServer server({ "news\t12\t1", name + "\t\x1B[5m\t1" });
        auto form = NewForm();
        const TRefusingAddress refusing;
        StartConnect(*form, refusing.Address, Password);
        QVERIFY(RunIdleUntil([&] { return LogLines(*form).endsWith("Disconnected"); }));
        QVERIFY(ConnectAndList(*form, server));

        QCOMPARE(OpenContextMenuOn(*form, 1).section(u'|', 1), u" enabled | checked");
        ClickMenuEntry(form->PopupMenuMain, form->MenuitemAvailable);
        QVERIFY(RunIdleUntil(
            [&] { return LogLines(*form).last().endsWith(u" availability toggled"); }));
        // The whole text, so that a failure shows where each line begins.
        QCOMPARE(form->MemoInfo->toPlainText(),
            QStringList({ "Socket Error # 111", "Connection refused.", "Disconnected",
                            "Connected successfully, Authorizing...", "Authorized successfully",
                            shown + " availability toggled" })
                .join(u'\n'));
        QVERIFY(server.Server.WaitForCommands(3, 10000));
        const auto sent = server.Available();
        QCOMPARE(sent.size(), 1u);
        QCOMPARE(QByteArray::fromStdString(sent[0].Argument), QByteArray::fromStdString(name));
        QCOMPARE(sent[0].Value, 0);
        QCOMPARE(Cell(*form, 1, 0), shown);
        QCOMPARE(Cell(*form, 1, 1), QStringLiteral(u"\u241B[5m"));
    }

    void toolbarFollowsTheThreadWithoutInput()
    {
        TSignal reply;
        TScriptedServer silent([&](TScriptedPeer& peer) {
            peer.ReadLine();
            // Holds the password's reply back until the test has seen the connected state.
            reply.Wait(30000);
            peer.Close();
        });
        auto form = NewForm();
        StartConnect(*form, silent.Address(), Password);
        QVERIFY2(RunLoopWithoutInputUntil([&] {
            return Connected(*form)
                && LogLines(*form).contains("Connected successfully, Authorizing...");
        }),
            "Disconnect was not enabled once the thread had connected");
        reply.Set();
        QVERIFY2(RunLoopWithoutInputUntil([&] {
            return NotConnected(*form) && LogLines(*form).endsWith("Disconnected");
        }),
            "Connect was not enabled once the thread had ended");
        silent.Join();
    }

    void invalidPasswordThenConnectAgain()
    {
        TServer server;
        auto form = NewForm();
        StartConnect(*form, server.Address, "wrong");
        const QStringList rejected { "Connected successfully, Authorizing...", "Invalid password",
            "Disconnected" };
        QVERIFY(RunIdleUntil([&] { return LogLines(*form) == rejected && NotConnected(*form); }));
        QCOMPARE(form->StreamTable().rowCount(), 0);

        // The ended thread is freed by the next Connect; the log keeps the earlier lines.
        QVERIFY(ConnectAndList(*form, server));
        QCOMPARE(LogLines(*form),
            rejected
                + QStringList(
                    { "Connected successfully, Authorizing...", "Authorized successfully" }));
    }

    void secondConnectEndsTheWaitingThreadFirst()
    {
        TSignal accepted;
        TSignal closed;
        TScriptedServer silent([&](TScriptedPeer& peer) {
            accepted.Set();
            if (peer.WaitForClose(30000))
                closed.Set();
        });
        auto form = NewForm();
        StartConnect(*form, silent.Address(), Password);
        // Only the end of the store runs (a queued call to the window of its own), which makes
        // the first thread; the thread's calls do not. So it stays blocked delivering its first
        // status, has not reported a connection yet, and Connect is enabled.
        QVERIFY(RunWindowCallsOnlyUntil(*form, [&] { return accepted.Wait(10); }));
        QVERIFY(form->ToolButtonConnect->isEnabled());
        QTest::mouseClick(form->ToolButtonConnect, Qt::LeftButton);
        // Its last delivery ran during the wait, and freeing it closed its connection.
        QCOMPARE(LogLines(*form).last(), u"Disconnected");
        QVERIFY2(closed.Wait(10000), "the first connection was never closed");
        QCOMPARE(LogLines(*form).count("Disconnected"), 1);
        QVERIFY(RunIdleUntil([&] {
            return LogLines(*form).count("Connected successfully, Authorizing...") >= 1
                && LogLines(*form).last() != u"Disconnected";
        }));
        form.reset();
        silent.Join();
    }

    void disconnectEndsTheThreadAndEmptiesTheTable()
    {
        TServer server;
        auto form = NewForm();
        QVERIFY(ConnectAndList(*form, server));
        form->ListViewMain->selectRow(0);
        QVERIFY(form->ToolButton3->isEnabled());
        QElapsedTimer stop;
        stop.start();
        QTest::mouseClick(form->ToolButton3, Qt::LeftButton);
        // The polling thread notices the stop within about a second.
        QVERIFY2(stop.elapsed() < 3000, qPrintable(QString::number(stop.elapsed())));
        QCOMPARE(LogLines(*form).last(), u"Disconnected");
        QCOMPARE(form->StreamTable().rowCount(), 0);
        RunIdle();
        QVERIFY(NotConnected(*form));
        emit form->PopupMenuMain->aboutToShow();
        QVERIFY(!form->MenuitemAvailable->isEnabled());
        // Nothing more arrives from the freed thread: whatever it could still have posted would
        // run before the next connection's status texts.
        const QStringList log = LogLines(*form);
        QVERIFY(ConnectAndList(*form, server));
        QCOMPARE(LogLines(*form),
            log
                + QStringList(
                    { "Connected successfully, Authorizing...", "Authorized successfully" }));
    }

    void closingWhileConnectedEndsTheThreadFirst()
    {
        TServer server;
        auto form = NewForm();
        QVERIFY(ConnectAndList(*form, server));
        QVERIFY(form->close());
        QCOMPARE(LogLines(*form).last(), u"Disconnected");
        form.reset();
        // The wakes the thread posted while the window waited for it run now, after the window
        // has gone, and find nothing to run.
        QCoreApplication::sendPostedEvents();
    }

    void fileExitByAccessKeysEndsTheThreadAndClosesTheWindow()
    {
        TServer server;
        auto form = NewForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(ConnectAndList(*form, server));
        QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(form->MenuitemFile->isVisible());
        QTest::keyClick(form->MenuitemFile, Qt::Key_X);
        QVERIFY(!form->isVisible());
        QCOMPARE(LogLines(*form).last(), u"Disconnected");
    }

    void settingsFillTheEditsAndAreStoredAtEveryConnect()
    {
        {
            const auto storeOpened = OpenUserSettings("Software\\Kivo\\");
            TSettingsStore& store = *storeOpened;
            store.WriteLogin("stored.example", "stored pass");
        }
        auto form = NewForm();
        QCOMPARE(form->EditHost->text(), u"stored.example");
        QVERIFY(RunIdleUntil([&] { return form->EditPassword->text() == u"stored pass"; }));

        // A connection that fails still leaves what was typed stored, unchanged.
        const TRefusingAddress refusing;
        StartConnect(*form, refusing.Address, "");
        QVERIFY(RunIdleUntil([&] { return LogLines(*form).endsWith("Disconnected"); }));
        const QStringList log = LogLines(*form);
        QVERIFY2(log.first().startsWith(u"Socket Error # "), qPrintable(log.join('|')));
        QVERIFY(!form->MemoInfo->toPlainText().contains(QLatin1Char('\r')));
        const auto storeOpened = OpenUserSettings("Software\\Kivo\\");
        TSettingsStore& store = *storeOpened;
        QCOMPARE(store.ReadLoginHost(), refusing.Address);
        QCOMPARE(store.ReadLoginPassword(refusing.Address), std::string());
    }

    // Typing in the host field takes the remembered password away from another host's text,
    // and typing the host back brings it again.
    void typingAnotherHostTakesTheFilledInPasswordAway()
    {
        {
            const auto storeOpened = OpenUserSettings("Software\\Kivo\\");
            storeOpened->WriteLogin("stored.example", "stored pass");
        }
        auto form = NewForm();
        QVERIFY(RunIdleUntil([&] { return form->EditPassword->text() == u"stored pass"; }));
        form->EditHost->setFocus();
        QTest::keyClick(form->EditHost, Qt::Key_End);
        QTest::keyClick(form->EditHost, Qt::Key_Backspace);
        QCOMPARE(form->EditHost->text(), u"stored.exampl");
        QCOMPARE(form->EditPassword->text(), QString());
        QTest::keyClicks(form->EditHost, QStringLiteral("e"));
        QVERIFY(RunIdleUntil([&] { return form->EditPassword->text() == u"stored pass"; }));
    }

    // The rules drop the log's head once it holds too many lines: the face takes the oldest
    // out and puts the notice first, leaving the rest as they were.
    void logPaneDropsItsHeadForTheNotice()
    {
        auto form = NewForm();
        TFormMainView& view = static_cast<TFormMainView&>(*form);
        for (const char* line : { "one", "two", "three", "four\x1B" })
            view.AddLogLine(line);
        view.DropLogHead(2, "(2 earlier lines)");
        QCOMPARE(LogLines(*form),
            QStringList({ QStringLiteral("(2 earlier lines)"), QStringLiteral("three"),
                QStringLiteral(u"four\u241B") }));
        view.DropLogHead(2, "(3 earlier lines)");
        QCOMPARE(LogLines(*form),
            QStringList({ QStringLiteral("(3 earlier lines)"), QStringLiteral(u"four\u241B") }));
    }

    // A command is a row in the rules' table: the window shows it in its menu and its key runs
    // it, with no code of the window's own.
    void aCommandAddedToTheRulesShowsInItsMenuAndItsKeyRunsIt()
    {
        int pinged = 0;
        auto form = NewForm([&](TFormMainRules& rules) {
            rules.AddCommand({ .Action = TMainAction(int(TMainAction::FirstAdded) + 1),
                .Name = "Ping",
                .Caption = "&Ping",
                .FunctionKey = 9,
                .Menu = TMenu::Help,
                .SeparatorBefore = true,
                .Execute = [&] { ++pinged; } });
        });
        const QList<QAction*> entries = form->MenuitemHelp->actions();
        QCOMPARE(entries.size(), 5);
        QCOMPARE(entries[2], form->MenuitemAbout);
        QVERIFY(entries[3]->isSeparator());
        QCOMPARE(entries[4]->objectName(), u"MenuitemPing");
        QCOMPARE(entries[4]->text(), u"&Ping\tF9");
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form.get(), Qt::Key_F9);
        QCOMPARE(pinged, 1);
        // Alt+H opens the menu, the access key P chooses the entry.
        QTest::keyClick(form.get(), Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(form->MenuitemHelp->isVisible());
        QTest::keyClick(form->MenuitemHelp, Qt::Key_P);
        QTRY_COMPARE(pinged, 2);
    }

    void aCallForWhenIdleRunsAfterTheKeysAndCallsWaitingBeforeIt()
    {
        auto form = NewForm();
        form->EditFilter->setFocus();
        TFormMainView& view = static_cast<TFormMainView&>(*form);
        QStringList order;
        view.Post([&] { order << QStringLiteral("posted"); });
        view.PostWhenIdle(
            [&] { order << QStringLiteral("idle, filter ") + form->EditFilter->text(); });
        QCoreApplication::postEvent(form->EditFilter,
            new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        view.Post([&] { order << QStringLiteral("posted after"); });
        QVERIFY(RunIdleUntil([&] { return order.size() == 3; }));
        QCOMPARE(order,
            QStringList({ QStringLiteral("posted"), QStringLiteral("posted after"),
                QStringLiteral("idle, filter x") }));
    }

    void settingsErrorsGoToTheErrorBox()
    {
        // A host value of the wrong type: the box at start, both edits empty, the window opens.
        const QString folder = FConfig->path() + QStringLiteral("/Kivo");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/KivoAdmin.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\nHost=a, b\nAdminPassword=plain\n");
        file.close();
        auto form = NewForm();
        QCOMPARE(FErrorBoxes,
            QStringList({ "Kivo Client Software | Invalid data type for 'Host': " + file.fileName()
                + "." }));
        QVERIFY(form->EditHost->text().isEmpty());
        QVERIFY(form->EditPassword->text().isEmpty());
        QVERIFY(form->isVisible());
        FErrorBoxes.clear();

        // A section that cannot be made stops Connect before any thread exists.
        QVERIFY(file.remove());
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TServer server;
        StartConnect(*form, server.Address, Password);
        QVERIFY(RunIdleUntil([&] { return !FErrorBoxes.isEmpty(); }));
        QCOMPARE(FErrorBoxes,
            QStringList({ "Kivo Client Software | Failed to create key Settings: " + folder
                + ": Not a directory." }));
        FErrorBoxes.clear();
        RunIdle();
        QVERIFY(LogLines(*form).isEmpty());
        QVERIFY(NotConnected(*form));
        // No thread was started: once the section can be made, the next Connect's thread is the
        // server's only client, and no earlier thread's lines ("Disconnected" at least, as it
        // would have been ended first) come before its own.
        QVERIFY(blocker.remove());
        QVERIFY(ConnectAndList(*form, server));
        QCOMPARE(LogLines(*form),
            QStringList({ "Connected successfully, Authorizing...", "Authorized successfully" }));
        QCOMPARE(server.Server.Commands().size(), 2u);
    }

    // The start-up read's error box (a password the keyring does not have, say after the host
    // was edited by hand) comes before the window opens, not over it; the window opens once it
    // is closed. Where nothing goes wrong the window opens once the read is over.
    void startUpErrorBoxesComeBeforeTheWindow()
    {
        const QString folder = FConfig->path() + QStringLiteral("/Kivo");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/KivoAdmin.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Kept in the keyring, by the form it has in the file, which has no such item.
        file.write("[Settings]\nHost=edited.example\nAdminPassword=@ByteArray(SecretService)\n");
        file.close();
        TFormMain form;
        QList<bool> visibleAtBox;
        TErrorBox::SetHandler([&](const QString& caption, const QString& text) {
            visibleAtBox << form.isVisible();
            FErrorBoxes << caption + QLatin1String(" | ") + text;
        });
        form.ShowWhenStarted();
        QVERIFY(!form.isVisible());
        QVERIFY(RunIdleUntil([&] { return form.isVisible(); }));
        QCOMPARE(visibleAtBox, QList<bool>({ false }));
        QCOMPARE(FErrorBoxes.size(), 1);
        QVERIFY2(FErrorBoxes[0].startsWith("Kivo Client Software | Failed to get data for "
                                           "'AdminPassword'"),
            qPrintable(FErrorBoxes[0]));
        FErrorBoxes.clear();
        QCOMPARE(form.EditHost->text(), u"edited.example");
        QVERIFY(form.EditPassword->text().isEmpty());
        form.close();

        QVERIFY(file.remove());
        TFormMain clean;
        clean.ShowWhenStarted();
        QVERIFY(RunIdleUntil([&] { return clean.isVisible(); }));
        QVERIFY(FErrorBoxes.isEmpty());
    }

    // The keyring never answers the store at Connect: the window goes on with its event loop,
    // a second Connect does nothing, and Disconnect gives the store up: no password is stored
    // anywhere and no thread is made, not even once the keyring answers again.
    void hangingKeyringAtConnectKeepsTheWindowAnsweringAndDisconnectGivesUpTheStore()
    {
        TGatedKeyring keyring;
        TServer server;
        auto form = NewForm();
        QVERIFY(RunIdleUntil([&] { return form->ToolButtonConnect->isEnabled(); }));

        const THeartbeat heartbeat;
        StartConnect(*form, server.Address, Password);
        RunEventLoopFor(1000);
        QVERIFY2(heartbeat.LongestGapMs() <= 500,
            qPrintable(
                QStringLiteral("the window was held for %1 ms").arg(heartbeat.LongestGapMs())));
        QVERIFY(!form->ToolButtonConnect->isEnabled());
        QVERIFY(form->ToolButton3->isEnabled());
        QTest::mouseClick(form->ToolButtonConnect, Qt::LeftButton);

        QTest::mouseClick(form->ToolButton3, Qt::LeftButton);
        QVERIFY(RunIdleUntil([&] { return NotConnected(*form); }));
        QVERIFY(LogLines(*form).isEmpty());
        QCOMPARE(FErrorBoxes, QStringList());
        // Host and password are stored as one pair, after the keyring has kept the password:
        // nothing of this Connect is.
        QVERIFY(!QFileInfo::exists(FConfig->path() + QStringLiteral("/Kivo/KivoAdmin.conf")));
        QVERIFY(server.Server.Commands().empty());

        // Once the keyring answers, only the next Connect stores and connects: the server's one
        // client, no earlier thread's "Disconnected" first, the password handed to the keyring
        // once for the pair and once for the recent hosts, once the server has taken it.
        keyring.Open();
        QVERIFY(ConnectAndList(*form, server));
        QCOMPARE(LogLines(*form),
            QStringList({ "Connected successfully, Authorizing...", "Authorized successfully" }));
        QCOMPARE(server.Server.Commands().size(), 2u);
        QVERIFY(RunIdleUntil([&] { return form->PopupMenuHosts->actions().size() == 1; }));
        QCOMPARE(keyring.Passed(QStringLiteral("CreateItem")), 2);
    }

    // Keyboard alone: type host, Tab, password, Return connects; Tab from the password reaches
    // Disconnect (Connect is disabled then) and Space presses it. Return while connected does
    // nothing, as Connect's rule says.
    void keyboardAloneConnectsAndDisconnects()
    {
        TServer server;
        auto form = NewForm();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(RunIdleUntil([&] { return form->ToolButtonConnect->isEnabled(); }));
        const auto press
            = [](int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); };

        form->EditHost->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), Text(server.Address));
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->EditPassword);
        QTest::keyClicks(QApplication::focusWidget(), Text(Password));
        press(Qt::Key_Return);
        QVERIFY(
            RunIdleUntil([&] { return form->StreamTable().rowCount() == 3 && Connected(*form); }));
        QCOMPARE(LogLines(*form),
            QStringList({ "Connected successfully, Authorizing...", "Authorized successfully" }));

        form->EditHost->setFocus();
        press(Qt::Key_Enter);
        RunEventLoopFor(100);
        QCOMPARE(server.Server.Commands().size(), 2u);

        form->EditPassword->setFocus();
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->ToolButton3);
        press(Qt::Key_Space);
        QVERIFY(RunIdleUntil([&] { return NotConnected(*form); }));
        QCOMPARE(LogLines(*form).last(), u"Disconnected");

        // Not connected: from the password, Tab reaches Connect.
        form->EditPassword->setFocus();
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form->ToolButtonConnect);
    }

    // The window's place and size, the split between table and log (dragged with the mouse)
    // and the column widths come back at the next start, in a section of their own; the
    // connection's section keeps its two values alone. Never remembered, the window opens
    // centred.
    void windowLayoutComesBackAtTheNextStart()
    {
        TServer server;
        auto form = NewForm();
        const QPoint centredOff
            = form->frameGeometry().center() - form->screen()->availableGeometry().center();
        QVERIFY2(centredOff.manhattanLength() <= 2,
            qPrintable(QString::number(centredOff.manhattanLength())));
        QVERIFY(ConnectAndList(*form, server));
        form->resize(760, 540);
        const QPoint corner = form->screen()->availableGeometry().topLeft() + QPoint(7, 5);
        form->move(corner);
        RunIdle();
        QSplitterHandle* handle = form->SplitterMain->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip - QPoint(0, 60));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 60));
        const QList<int> split = form->SplitterMain->sizes();
        QVERIFY2(split[1] > 140, qPrintable(QString::number(split[1])));
        form->ListViewMain->horizontalHeader()->resizeSection(1, 130);
        form->ListViewMain->horizontalHeader()->resizeSection(2, 70);
        QVERIFY(form->close());
        form.reset();

        QSettings file(
            FConfig->path() + QStringLiteral("/Kivo/KivoAdmin.conf"), QSettings::IniFormat);
        file.beginGroup(QStringLiteral("Settings"));
        QCOMPARE(file.childKeys(), QStringList({ "AdminPassword", "Host" }));
        file.endGroup();
        QCOMPARE(file.value(QStringLiteral("Window/Size")).toString(), u"760 540");

        form = NewForm();
        QCOMPARE(form->size(), QSize(760, 540));
        QCOMPARE(form->SplitterMain->sizes(), split);
        QCOMPARE(form->ListViewMain->horizontalHeader()->sectionSize(1), 130);
        QCOMPARE(form->ListViewMain->horizontalHeader()->sectionSize(2), 70);
        QCOMPARE(form->pos(), corner);
    }

    // Where no Secret Service exists, Connect stores the host, keeps the password nowhere, says
    // so in one line and connects; a password remembered on a desktop that had one is missed
    // with one line at start, not an error box.
    void withoutAnySecretServiceConnectRemembersNoPassword()
    {
        TServer server;
        QVERIFY(StoreAsAnEarlierRun(server.Address, "earlier pass"));
        TPrivateSessionBus desktopWithoutKeyring;
        auto form = NewForm();
        QVERIFY(RunIdleUntil([&] { return form->ToolButtonConnect->isEnabled(); }));
        QCOMPARE(LogLines(*form),
            QStringList({ "The remembered password cannot be read: no Secret Service (desktop "
                          "keyring) runs on this desktop, and none can be started" }));
        QVERIFY(form->EditPassword->text().isEmpty());

        form->MemoInfo->clear();
        QVERIFY(ConnectAndList(*form, server));
        QCOMPARE(LogLines(*form),
            QStringList({ "The password is not remembered: no Secret Service (desktop keyring) "
                          "runs on this desktop, and none can be started",
                "Connected successfully, Authorizing...", "Authorized successfully" }));
        QCOMPARE(FErrorBoxes, QStringList());
        QVERIFY(server.Server.Commands().at(0).Accepted);
        QCOMPARE(FilesHolding(QDir::homePath() + QStringLiteral("/.."), Password), QStringList());
        QCOMPARE(FilesHolding(FConfig->path(), Password), QStringList());
        QFile settings(FConfig->path() + QStringLiteral("/Kivo/KivoAdmin.conf"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().contains(QByteArray("Host=") + server.Address.c_str()));
    }

    // No session bus at all (an SSH session): the same, with the bus's own reason.
    void withoutASessionBusConnectRemembersNoPassword()
    {
        QTemporaryDir nowhere;
        qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(nowhere.filePath(QStringLiteral("no-bus"))));
        TServer server;
        auto form = NewForm();
        QVERIFY(ConnectAndList(*form, server));
        const QStringList lines = LogLines(*form);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith(
                     QStringLiteral("The password is not remembered: there is no session bus: ")),
            qPrintable(lines[0]));
        QCOMPARE(lines.mid(1),
            QStringList({ "Connected successfully, Authorizing...", "Authorized successfully" }));
        QCOMPARE(FErrorBoxes, QStringList());
        QCOMPARE(FilesHolding(FConfig->path(), Password), QStringList());
    }

    // Closing the window gives up a store that waits for the keyring: it returns at once, and
    // the store neither reaches the keyring later nor calls back into the window.
    void closingWhileTheKeyringHangsGivesUpTheStore()
    {
        TGatedKeyring keyring;
        TServer server;
        auto form = NewForm();
        StartConnect(*form, server.Address, Password);
        RunIdle();
        QVERIFY(form->ToolButton3->isEnabled());
        const THeartbeat heartbeat;
        QVERIFY(form->close());
        form.reset();
        QVERIFY(heartbeat.LongestGapMs() <= 500);

        // Uses of the settings run one after another: once a new window has read its password,
        // the store before it has ended. It handed nothing to the keyring.
        keyring.Open();
        form = NewForm();
        QVERIFY(RunIdleUntil([&] { return form->ToolButtonConnect->isEnabled(); }));
        QCOMPARE(keyring.Passed(QStringLiteral("CreateItem")), 0);
        QVERIFY(LogLines(*form).isEmpty());
        QVERIFY(server.Server.Commands().empty());
    }

    // The remembered password comes late: the window opens without it, Connect waits for it,
    // and it fills its field when the keyring answers.
    void rememberedPasswordFillsItsFieldWhenTheKeyringAnswersLate()
    {
        QVERIFY(StoreAsAnEarlierRun("stored.example", "stored pass"));
        TGatedKeyring keyring;
        auto form = NewForm();
        QCOMPARE(form->EditHost->text(), u"stored.example");
        RunIdle();
        QVERIFY(form->EditPassword->text().isEmpty());
        // A click now would store an empty password over the remembered one.
        QVERIFY(!form->ToolButtonConnect->isEnabled());
        QVERIFY(!form->ToolButton3->isEnabled());

        keyring.Open();
        QVERIFY(RunIdleUntil(
            [&] { return form->EditPassword->text() == u"stored pass" && NotConnected(*form); }));
    }

    // The operator types a password while the remembered one is still on its way: theirs stays,
    // whatever the keyring answers later, and it is the one Connect uses.
    void passwordTypedBeforeTheKeyringAnswersIsKeptAndConnected()
    {
        TServer server;
        QVERIFY(StoreAsAnEarlierRun(server.Address, "stored pass"));
        TGatedKeyring keyring;
        auto form = NewForm();
        QTest::keyClicks(form->EditPassword, Text(Password));

        keyring.Open();
        QVERIFY(RunIdleUntil([&] { return form->ToolButtonConnect->isEnabled(); }));
        QTest::mouseClick(form->ToolButtonConnect, Qt::LeftButton);
        QVERIFY(RunIdleUntil([&] {
            return form->StreamTable().rowCount()
                == static_cast<int>(server.Server.Records().size())
                && Connected(*form);
        }));
        QCOMPARE(form->EditPassword->text(), Text(Password));
        const auto commands = server.Server.Commands();
        QCOMPARE(commands.size(), 2u);
        QVERIFY(commands[0].Kind == TKind::Password && commands[0].Accepted);
    }

    // Whatever becomes of a Connect, the next start (and the command line) finds a host with
    // the password given with that same host, or that host with no password: never an earlier
    // host's password beside a new host. Each row runs in a process of its own (its session
    // bus is set before anything uses it).
    // Ctrl+F, typing, Esc: the rows follow the filter in their order, the count says how many,
    // the selection stays on its stream, and the context menu acts on the row as shown.
    void filterFindsStreamsFromTheKeyboardAndKeepsTheSelection()
    {
        TServer server({ "news\t12\t1", "music\tn/a\t0", Latin1Name + "\t3\t1", "NEWSROOM\t5\t1" });
        auto form = NewForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(ConnectAndList(*form, server));
        QCOMPARE(form->LabelCount->text(), u"4 of 4 streams");
        QCOMPARE(form->EditFilter->accessibleName(), u"Filter streams by name");

        form->ListViewMain->setFocus();
        QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), form->EditFilter);
        QTest::keyClicks(form->EditFilter, QStringLiteral("NeWs"));
        QVERIFY(RunIdleUntil([&] {
            return ShownNames(*form) == QStringList { "news", "NEWSROOM" };
        }));
        QCOMPARE(form->LabelCount->text(), u"2 of 4 streams");

        // Select NEWSROOM, narrow the filter: it stays selected, and Available sends its bytes.
        ClickNow(form->ListViewMain->viewport(), Qt::LeftButton,
            form->ListViewMain->visualRect(form->StreamTable().index(1, 0)).center());
        form->EditFilter->setFocus();
        QTest::keyClicks(form->EditFilter, QStringLiteral("R"));
        QVERIFY(RunIdleUntil([&] { return ShownNames(*form) == QStringList { "NEWSROOM" }; }));
        QCOMPARE(SelectedRow(*form), 0);
        QCOMPARE(OpenContextMenuOn(*form, 0), u"Yes | enabled | checked");
        ClickMenuEntry(form->PopupMenuMain, form->MenuitemAvailable);
        QVERIFY(RunIdleUntil([&] { return server.Available().size() == 1; }));
        QCOMPARE(server.Available()[0].Argument, "NEWSROOM");
        QCOMPARE(server.Available()[0].Value, 0);

        // A name not valid in the locale matches as shown.
        form->EditFilter->setFocus();
        form->EditFilter->selectAll();
        QTest::keyClicks(form->EditFilter, QStringLiteral("CAF"));
        QVERIFY(RunIdleUntil([&] { return ShownNames(*form).size() == 1; }));
        QCOMPARE(ShownNames(*form)[0], Text(Latin1Name));

        ClickNow(form->ListViewMain->viewport(), Qt::LeftButton,
            form->ListViewMain->visualRect(form->StreamTable().index(0, 0)).center());
        form->EditFilter->setFocus();
        QTest::keyClick(form->EditFilter, Qt::Key_Escape);
        QCOMPARE(form->EditFilter->text(), QString());
        QVERIFY(RunIdleUntil([&] { return ShownNames(*form).size() == 4; }));
        QCOMPARE(ShownNames(*form), QStringList({ "news", "music", Text(Latin1Name), "NEWSROOM" }));
        QCOMPARE(SelectedRow(*form), 2);
        QCOMPARE(form->LabelCount->text(), u"4 of 4 streams");
    }

    // F5, the toolbar button and the File menu run the conversation again; until the new list
    // the old rows stay with their time, then a cell the server contradicts is marked.
    void refreshKeepsThePlaceAndMarksWhatTheServerContradicts()
    {
        auto options = TServer::Options({ "news\t12\t1", "music\tn/a\t0", "talk\t1\t1" }, Password);
        options.IgnoreAvailable = true;
        TAdminTestServer ignoring(options);
        const std::string address = StartOnLoopback(ignoring);
        auto form = NewForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(!form->ToolButtonRefresh->isEnabled());
        StartConnect(*form, address, Password);
        QVERIFY(RunIdleUntil([&] { return form->StreamTable().rowCount() == 3; }));

        QCOMPARE(OpenContextMenuOn(*form, 1), u"No | enabled | unchecked");
        ClickMenuEntry(form->PopupMenuMain, form->MenuitemAvailable);
        QVERIFY(
            RunIdleUntil([&] { return LogLines(*form).contains(u"music availability toggled"); }));
        const auto lists = [&] {
            int count = 0;
            for (const auto& command : ignoring.Commands())
                count += command.Kind == TKind::ListGames;
            return count;
        };

        // The offscreen platform leaves the closed context menu the active window: the window
        // takes the keyboard back as a window manager would give it.
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form.get(), Qt::Key_F5);
        QVERIFY2(form->LabelCount->text().startsWith(u"3 of 3 streams, as of "),
            qPrintable(form->LabelCount->text()));
        QCOMPARE(form->StreamTable().rowCount(), 3);
        QVERIFY(RunIdleUntil([&] { return form->LabelCount->text() == u"3 of 3 streams"; }));
        QCOMPARE(lists(), 2);
        QCOMPARE(Cell(*form, 1, TStreamTableModel::ColumnAvailable), u"No (set Yes)");
        QCOMPARE(
            LogLines(*form).count(u"music availability is No after the refresh, not Yes as set"),
            1);
        QCOMPARE(SelectedRow(*form), 1);

        QVERIFY(RunIdleUntil([&] { return form->ToolButtonRefresh->isEnabled(); }));
        QTest::mouseClick(form->ToolButtonRefresh, Qt::LeftButton);
        QVERIFY(RunIdleUntil([&] { return lists() == 3 && form->StreamTable().rowCount() == 3; }));

        // File > Refresh every 30 seconds: on, then off again.
        auto* timer = form->findChild<QTimer*>(QStringLiteral("TimerRefresh"));
        QVERIFY(timer && !timer->isActive());
        // Each closed menu leaves itself the active window on the offscreen platform.
        const auto chooseFromFileMenu = [&](Qt::Key key) {
            QApplication::setActiveWindow(form.get());
            QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
            QTRY_VERIFY(form->MenuitemFile->isVisible());
            QTest::keyClick(form->MenuitemFile, key);
        };
        chooseFromFileMenu(Qt::Key_3);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 30000);
        QVERIFY(form->MenuitemAutoRefresh->isChecked());
        chooseFromFileMenu(Qt::Key_R);
        QVERIFY(RunIdleUntil([&] { return lists() == 4 && form->StreamTable().rowCount() == 3; }));
        chooseFromFileMenu(Qt::Key_3);
        QVERIFY(!timer->isActive());
    }

    // The shown rows' submenu asks first, then sends one change per poll with its progress;
    // Cancel stops before the next send and the log names what was not sent.
    void changeOfTheShownStreamsAsksSendsEachAndCanBeCancelled()
    {
        TServer server({ "news\t12\t1", "jazz\t1\t1", "talk\t1\t0", "java\t2\t1" });
        auto form = NewForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(ConnectAndList(*form, server));
        form->EditFilter->setText(QStringLiteral("a"));
        QVERIFY(RunIdleUntil([&] { return form->StreamTable().rowCount() == 3; }));

        const auto chooseFromSubmenu = [&](QAction* entry) {
            OpenContextMenuOn(*form, 0);
            ClickMenuEntry(form->PopupMenuMain, form->MenuitemSetShown->menuAction());
            QTRY_VERIFY(form->MenuitemSetShown->isVisible());
            ClickMenuEntry(form->MenuitemSetShown, entry);
        };
        QString question;
        AnswerNextQuestion(QMessageBox::No, &question);
        chooseFromSubmenu(form->MenuitemSetShownUnavailable);
        QCOMPARE(
            question, u"Kivo Client Software | Set Available to \"No\" for the 3 shown streams?");
        QVERIFY(!form->ButtonCancel->isVisible());

        AnswerNextQuestion(QMessageBox::Yes, &question);
        chooseFromSubmenu(form->MenuitemSetShownUnavailable);
        QVERIFY(form->ButtonCancel->isVisible());
        QVERIFY(RunIdleUntil([&] { return form->LabelProgress->text() == u"1 of 3 sent"; }));
        QTest::mouseClick(form->ButtonCancel, Qt::LeftButton);
        // The log's line comes once the record has every change it names.
        const auto changeEnded
            = [&] { return LogLines(*form).last().startsWith(u"Change of 3 streams"); };
        QVERIFY(RunIdleUntil([&] { return !form->ButtonCancel->isVisible() && changeEnded(); }));
        // What was on its way when Cancel came still went; nothing after it.
        const auto toggled = LogLines(*form).filter(u" availability toggled").size();
        QVERIFY(RunIdleUntil([&] { return server.Available().size() == std::size_t(toggled); }));
        const auto sent = server.Available();
        QVERIFY(sent.size() == 1 || sent.size() == 2);
        QCOMPARE(sent[0].Argument, "jazz");
        QCOMPARE(LogLines(*form).last(),
            sent.size() == 1 ? u"Change of 3 streams cancelled after 1; not sent: talk, java"
                             : u"Change of 3 streams cancelled after 2; not sent: java");

        AnswerNextQuestion(QMessageBox::Yes, &question);
        chooseFromSubmenu(form->MenuitemSetShownAvailable);
        QVERIFY(RunIdleUntil(
            [&] {
                return !form->ButtonCancel->isVisible()
                    && LogLines(*form).last() == u"Change of 3 streams done: 3 sent";
            },
            20000));
        const auto all = server.Available();
        QCOMPARE(all.size(), sent.size() + 3);
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(all[sent.size() + i].Argument, (std::array { "jazz", "talk", "java" }[i]));
            QCOMPARE(all[sent.size() + i].Value, 1);
            QCOMPARE(Cell(*form, int(i), TStreamTableModel::ColumnAvailable), u"Yes");
        }
    }

    // The host field drops down the hosts the server took the password of; choosing one by
    // keys brings its own password, and File > Forget This Host... takes it out with it.
    void recentHostsDropDownBringTheirPasswordsAndCanBeForgotten()
    {
        TServer first;
        TServer second({ "talk\t1\t1" }, "second pass");
        auto form = NewForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(!form->ActionRecentHosts->isVisible());
        QVERIFY(ConnectAndList(*form, first));
        QTest::mouseClick(form->ToolButton3, Qt::LeftButton);
        StartConnect(*form, second.Address, "second pass");
        QVERIFY(RunIdleUntil([&] { return form->PopupMenuHosts->actions().size() == 2; }));
        QTest::mouseClick(form->ToolButton3, Qt::LeftButton);
        QCOMPARE(form->PopupMenuHosts->actions()[0]->text(), Text(second.Address));
        QVERIFY(form->ActionRecentHosts->isVisible());

        // Alt+Down in the field, then Down to the second entry and Return.
        form->EditHost->setFocus();
        QTest::keyClick(form->EditHost, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(form->PopupMenuHosts->isVisible());
        QTest::keyClick(form->PopupMenuHosts, Qt::Key_Down);
        QTest::keyClick(form->PopupMenuHosts, Qt::Key_Down);
        QTest::keyClick(form->PopupMenuHosts, Qt::Key_Return);
        QCOMPARE(form->EditHost->text(), Text(first.Address));
        QVERIFY(RunIdleUntil([&] { return form->EditPassword->text() == Text(Password); }));
        // F4 too.
        QApplication::setActiveWindow(form.get());
        form->EditHost->setFocus();
        QTest::keyClick(form->EditHost, Qt::Key_F4);
        QTRY_VERIFY(form->PopupMenuHosts->isVisible());
        QTest::keyClick(form->PopupMenuHosts, Qt::Key_Down);
        QTest::keyClick(form->PopupMenuHosts, Qt::Key_Return);
        QCOMPARE(form->EditHost->text(), Text(second.Address));
        QVERIFY(RunIdleUntil([&] { return form->EditPassword->text() == u"second pass"; }));

        QString question;
        AnswerNextQuestion(QMessageBox::Yes, &question);
        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(form->MenuitemFile->isVisible());
        QTest::keyClick(form->MenuitemFile, Qt::Key_F);
        QCOMPARE(question,
            QStringLiteral("Kivo Client Software | Forget the host \"") + Text(second.Address)
                + QStringLiteral("\" and the password remembered with it?"));
        QVERIFY(RunIdleUntil([&] { return form->PopupMenuHosts->actions().size() == 1; }));
        QCOMPARE(form->PopupMenuHosts->actions()[0]->text(), Text(first.Address));
        QCOMPARE(form->EditPassword->text(), QString());
        const auto storeOpened = OpenUserSettings("Software\\Kivo\\");
        QCOMPARE(storeOpened->ReadRecentHosts(), std::vector { first.Address });
        QCOMPARE(storeOpened->ReadRecentHostPassword(first.Address), Password);
        QCOMPARE(storeOpened->ReadLoginHost(), std::string());

        // The arrow in the field takes a click.
        auto* arrow = form->EditHost->findChild<QToolButton*>();
        QVERIFY(arrow && arrow->defaultAction() == form->ActionRecentHosts);
        QTest::mouseClick(arrow, Qt::LeftButton);
        QTRY_VERIFY(form->PopupMenuHosts->isVisible());
        QTest::keyClick(form->PopupMenuHosts, Qt::Key_Escape);
        QTRY_VERIFY(!form->PopupMenuHosts->isVisible());
    }

    // Help > History: what this window recorded, newest first, filtered, exported; and no file
    // the program wrote holds the password.
    void historyShowsTheRecordNewestFirstFiltersAndExports()
    {
        TServer server({ "news\t12\t1", Latin1Name + "\t3\t1" });
        auto form = NewForm();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QVERIFY(ConnectAndList(*form, server));
        for (const int row : { 0, 1 }) {
            QVERIFY(RunIdleUntil([&] { return !form->ActionConnect->isEnabled(); }));
            OpenContextMenuOn(*form, row);
            ClickMenuEntry(form->PopupMenuMain, form->MenuitemAvailable);
            QVERIFY(RunIdleUntil([&] {
                return LogLines(*form).filter(u" availability toggled").size() == row + 1;
            }));
        }

        QApplication::setActiveWindow(form.get());
        QTest::keyClick(form.get(), Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(form->MenuitemHelp->isVisible());
        QTest::keyClick(form->MenuitemHelp, Qt::Key_H);
        TFormHistory* history = nullptr;
        QTRY_VERIFY((history = form->findChild<TFormHistory*>()) && history->isVisible());
        // Read off the window thread: the count says so until the rows are in.
        QTRY_COMPARE(history->LabelCount->text(), u"2 of 2 entries");
        const auto cell = [&](int row, int column) {
            return history->ListViewHistory->model()
                ->data(history->ListViewHistory->model()->index(row, column))
                .toString();
        };
        QCOMPARE(history->ListViewHistory->model()->rowCount(), 2);
        QCOMPARE(cell(0, THistoryRows::ColumnStream), Text(Latin1Name));
        QCOMPARE(cell(1, THistoryRows::ColumnStream), u"news");
        QCOMPARE(cell(1, THistoryRows::ColumnValue), u"No");
        QCOMPARE(cell(1, THistoryRows::ColumnOutcome), u"sent");
        QCOMPARE(cell(1, THistoryRows::ColumnHost), Text(server.Address));

        QTest::keyClicks(history->EditFilter, QStringLiteral("NEWS"));
        QCOMPARE(history->ListViewHistory->model()->rowCount(), 1);
        QCOMPARE(history->LabelCount->text(), u"1 of 2 entries");

        const QString exported = FConfig->path() + QStringLiteral("/out.csv");
        history->SetChooseFile([&](QWidget*) { return exported; });
        QTest::mouseClick(history->ButtonExport, Qt::LeftButton);
        QFile csv(exported);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray::fromStdString(history->Rows().Csv()));
        QCOMPARE(history->Rows().Count(), 1u);

        // Esc in a filter with text clears it and keeps the window.
        QTest::keyClick(history->EditFilter, Qt::Key_Escape);
        QCOMPARE(history->EditFilter->text(), QString());
        QCOMPARE(history->ListViewHistory->model()->rowCount(), 2);
        QVERIFY(history->isVisible());
        QTest::mouseClick(history->ButtonClose, Qt::LeftButton);
        QTRY_VERIFY(!form->findChild<TFormHistory*>());
        QCOMPARE(FilesHolding(FConfig->path(), Password), QStringList());
    }

    void hostAndPasswordStayOnePair_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("newHostKept"); // else the earlier pair stays
        QTest::newRow("disconnect-during-held-store") << QStringLiteral("disconnect") << false;
        QTest::newRow("close-during-held-store") << QStringLiteral("close") << false;
        QTest::newRow("no-session-bus") << QStringLiteral("no bus") << true;
        QTest::newRow("bus-without-secret-service") << QStringLiteral("no service") << true;
        QTest::newRow("secret-service-that-cannot-start")
            << QStringLiteral("service fails") << true;
        QTest::newRow("ini-write-failure-then-close") << QStringLiteral("no room") << false;
    }

    void hostAndPasswordStayOnePair()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, newHostKept);
        const std::string earlierPassword = "earlier pass";
        TServer earlier({ "old\t1\t1" }, earlierPassword);
        TServer later;
        QVERIFY(StoreAsAnEarlierRun(earlier.Address, earlierPassword));
        const QByteArray desktopBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString settingsFile = FConfig->path() + QStringLiteral("/Kivo/KivoAdmin.conf");

        std::optional<TGatedKeyring> keyring;
        std::optional<TPrivateSessionBus> bus;
        QTemporaryDir nowhere;
        if (scenario == u"disconnect" || scenario == u"close")
            keyring.emplace();
        else if (scenario == u"no service")
            bus.emplace();
        else if (scenario == u"service fails")
            bus.emplace(QStringLiteral("/bin/false"));
        else if (scenario == u"no bus")
            qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(nowhere.filePath(QStringLiteral("no-bus"))));

        auto form = NewForm();
        if (keyring) {
            keyring->Open();
            QVERIFY(
                RunIdleUntil([&] { return form->EditPassword->text() == Text(earlierPassword); }));
            keyring->Shut();
        }
        std::optional<TFileSizeLimit> noRoom;
        if (scenario == u"no room")
            noRoom.emplace(QFileInfo(settingsFile).size() - 1);
        StartConnect(*form, later.Address, Password);
        if (keyring) {
            RunEventLoopFor(300);
            QVERIFY(form->ToolButton3->isEnabled());
            if (scenario == u"disconnect") {
                QTest::mouseClick(form->ToolButton3, Qt::LeftButton);
                QVERIFY(RunIdleUntil([&] { return NotConnected(*form); }));
            }
        } else if (noRoom) {
            QVERIFY(RunIdleUntil([&] { return !FErrorBoxes.isEmpty(); }));
            QVERIFY2(FErrorBoxes.first().contains(QLatin1String("Failed to set data for")),
                qPrintable(FErrorBoxes.join('|')));
            FErrorBoxes.clear();
            noRoom.reset();
        } else {
            QVERIFY(
                RunIdleUntil([&] { return LogLines(*form).contains(u"Authorized successfully"); }));
            QVERIFY2(LogLines(*form).join('|').contains(u"The password is not remembered: "),
                qPrintable(LogLines(*form).join('|')));
        }
        QVERIFY(form->close());
        form.reset();
        if (keyring)
            keyring->Open();

        // The window's next start.
        form = NewForm();
        QVERIFY(RunIdleUntil([&] { return form->ToolButtonConnect->isEnabled(); }));
        const auto pair = std::make_pair(form->EditHost->text(), form->EditPassword->text());
        const auto expected = newHostKept
            ? std::make_pair(Text(later.Address), QString())
            : std::make_pair(Text(earlier.Address), Text(earlierPassword));
        QCOMPARE(pair, expected);
        form.reset();

        // The command line, on the desktop's own keyring: the remembered host with its own
        // password, or no password; and for the other host, nothing remembered is used.
        const TCliResult remembered = RunListCli({}, desktopBus);
        QCOMPARE(remembered.ExitCode, newHostKept ? 2 : 0);
        if (newHostKept)
            QVERIFY2(
                remembered.Err.find("no password") != std::string::npos, remembered.Err.c_str());
        const std::string other = newHostKept ? earlier.Address : later.Address;
        const TCliResult otherHost = RunListCli({ "--host", other }, desktopBus);
        QCOMPARE(otherHost.ExitCode, 2);
        if (!newHostKept) {
            QVERIFY2(otherHost.Err.find(
                         "the password the KivoAdmin window remembers is for another host ("
                         + earlier.Address + ")")
                    != std::string::npos,
                otherHost.Err.c_str());
        }
        // No server ever saw a password that was not its own.
        for (const TServer* server : { &earlier, &later }) {
            for (const auto& command : server->Server.Commands())
                QVERIFY(command.Kind != TKind::Password || command.Accepted);
        }
    }
};

QTEST_MAIN(TFormMainTest)
#include "FormMainTests.moc"
