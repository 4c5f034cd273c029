#include "app/startup.h"

#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/console.h"
#include "app/font_setup.h"
#include "app/mp3_tag_editor.h"
#include "app/qt_dialogs.h"
#include "core/desktop/window_placement.h"
#include "core/files/system_file.h"
#include "ui/window_texts.h"

QString banner() {
    return texts::kBanner.arg(texts::kWindowTitle, texts::kCredit);
}

void print_banner(std::ostream& out) {
    out << banner().toStdString() << std::flush;
}

QString startup_failure_line(const QString& reason) {
    return texts::kStartupFailure.arg(reason);
}

void report_startup_failure(const QString& reason, std::ostream& out, std::istream& in) {
    out << startup_failure_line(reason).toStdString() << '\n'
        << texts::kPressEnterToExit << std::flush;
    std::string line;
    std::getline(in, line);
}

std::optional<QString> graphical_session_problem(const QString& display,
                                                 const QString& wayland_display, bool x_refused,
                                                 bool wayland_refused) {
    if (display.isEmpty() && wayland_display.isEmpty()) {
        return texts::kNoGraphicalSession;
    }
    // Only a server the environment names can have refused; an X connection
    // refused for want of DISPLAY is Qt trying X after Wayland failed in
    // another way, which Qt's own reason says better.
    QStringList refused;
    if (x_refused && !display.isEmpty()) {
        refused.append(QStringLiteral("DISPLAY=") + display);
    }
    if (wayland_refused && !wayland_display.isEmpty()) {
        refused.append(QStringLiteral("WAYLAND_DISPLAY=") + wayland_display);
    }
    if (refused.isEmpty()) {
        return std::nullopt;
    }
    return texts::kGraphicalSessionRefused.arg(refused.join(QStringLiteral(", ")));
}

namespace {

// The platform plugin says why it failed (no display, say) in a warning just
// before Qt's generic fatal message; the user is told both.
QString last_platform_warning;
// Whether the X or the Wayland server named refused the connection: then
// the failure is for want of a graphical session, and is explained first.
bool x_refused = false;
bool wayland_refused = false;
// While the platform starts, its warnings wait: should it fail, the user
// reads why in words first, and Qt's own lines come after.
bool holding_platform_warnings = false;
QStringList held_platform_warnings;

void write_to_stderr(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

void release_platform_warnings() {
    holding_platform_warnings = false;
    for (const QString& line : std::as_const(held_platform_warnings)) {
        write_to_stderr(line);
    }
    held_platform_warnings.clear();
}

void startup_message_handler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (type != QtFatalMsg) {
        const bool platform =
            context.category != nullptr && QByteArrayView(context.category).startsWith("qt.qpa");
        if (type == QtWarningMsg && platform) {
            last_platform_warning = message;
        }
        // The Wayland plugin says so without a category of its own.
        if (type == QtWarningMsg) {
            x_refused =
                x_refused || (platform && message.contains(u"could not connect to display"));
            wayland_refused = wayland_refused || message.contains(u"Failed to create wl_display");
        }
        const QString line = qFormatLogMessage(type, context, message);
        if (holding_platform_warnings && platform) {
            held_platform_warnings.append(line);
        } else {
            write_to_stderr(line);
        }
        return;
    }
    QString reason = message.section(u'\n', 0, 0).trimmed();
    if (!last_platform_warning.isEmpty()) {
        reason = texts::kPlatformFailure.arg(last_platform_warning, reason);
        const std::optional<QString> problem = graphical_session_problem(
            qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"), x_refused,
            wayland_refused);
        if (problem) {
            reason = texts::kExplainedFailure.arg(*problem, reason);
        }
    }
    show_startup_failure(reason);
    release_platform_warnings();
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void install_startup_failure_handler() {
    qInstallMessageHandler(startup_message_handler);
}

std::optional<QString> file_argument(const QStringList& arguments) {
    // Qt's options that take a value: the value is no file.
    static const char* const qt_options_with_values[] = {
        "-platform",        "-platformpluginpath",
        "-platformtheme",   "-plugin",
        "-qmljsdebugger",   "-style",
        "-stylesheet",      "-session",
        "-display",         "-geometry",
        "-title",           "-name",
        "-qwindowgeometry", "-qwindowtitle",
        "-qwindowicon",
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.startsWith(u'-')) {
            for (const char* option : qt_options_with_values) {
                const QString name = QString::fromLatin1(option);
                if (argument == name || argument == u'-' + name) {
                    ++i;
                }
            }
        } else if (!argument.isEmpty()) {
            return system_file::absolute_path(argument);
        }
    }
    return std::nullopt;
}

void install_russian_qt_texts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

QByteArray windows_platform_request() {
    // QT_QPA_PLATFORM, when set, is the user's choice and stays Qt's to read.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        return {};
    }
    return QByteArrayLiteral("windows:fontengine=directwrite");
}

namespace {

// Puts the whole frame of the shown `window`, title bar first, on its
// screen's free area once the frame is known. An X11 window manager frames a
// window only when it is mapped, so it was placed as though it had none and
// its title bar may hang above the screen; by the time the window is first
// exposed the manager has framed it and said how thick the frame is. Windows
// knew the frame before, and the placement made room for it: nothing moves.
// The window is corrected at most once, then left to the user and the window
// manager. A frame still unknown is looked for again a few times; a window
// that moves meanwhile has been placed by someone else and stays put, and a
// window manager that draws no frame is left alone after the last look.
class FrameOnScreen : public QObject {
  public:
    explicit FrameOnScreen(QWidget& window) : QObject(&window), window_(window) {
        retry_.setSingleShot(true);
        retry_.setInterval(kRetryInterval);
        connect(&retry_, &QTimer::timeout, this, &FrameOnScreen::look);
        window.windowHandle()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && !looked_ &&
            static_cast<QWindow*>(watched)->isExposed()) {
            look();
        }
        return false;
    }

  private:
    static constexpr int kLooks = 10;
    static constexpr std::chrono::milliseconds kRetryInterval{100};

    void look() {
        const QRect geometry = window_.geometry();
        const bool moved_meanwhile = looked_ && geometry != last_seen_;
        looked_ = true;
        last_seen_ = geometry;
        const QMargins frame = window_.windowHandle()->frameMargins();
        if (frame.isNull() && !moved_meanwhile && ++looks_ < kLooks) {
            retry_.start();
            return;
        }
        // Done whatever follows: no event or timer calls again.
        window_.windowHandle()->removeEventFilter(this);
        deleteLater();
        if (frame.isNull() || moved_meanwhile ||
            (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            return;
        }
        const QRect inside = frame_inside(geometry, frame, window_.screen()->availableGeometry(),
                                          window_.minimumSizeHint());
        if (inside != geometry) {
            window_.setGeometry(inside);
        }
    }

    QWidget& window_;
    QTimer retry_;
    QRect last_seen_;
    bool looked_ = false;
    int looks_ = 0;
};

}  // namespace

int run_editor(char* program_name, const std::optional<QString>& file) {
    // The editor takes no command-line options, so Qt is given none of the
    // user's; on Windows it is told which font engine to use.
    int argc = 1;
    char platform_option[] = "-platform";
    QByteArray platform;
#ifdef Q_OS_WIN
    platform = windows_platform_request();
#endif
    char* argv[] = {program_name, platform_option, platform.data(), nullptr};
    if (!platform.isEmpty()) {
        argc = 3;
    } else {
        argv[1] = nullptr;
    }
    FontSetupAhead fonts;
    holding_platform_warnings = true;
    QApplication app(argc, argv);
    release_platform_warnings();
    fonts.wait();
    install_russian_qt_texts(app);

    QWidget root;
    QtDialogs dialogs(&root);
    MP3TagEditor editor(&root, dialogs);

    // Let the layout settle before the window is placed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    root.layout()->activate();

    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        throw std::runtime_error(texts::kNoScreen);
    }
    // Windows knows the frame's margins once the native window exists; an X11
    // window manager tells them only after the window is shown, so there they
    // count as none until FrameOnScreen finds them.
    root.winId();
    const QMargins frame = root.windowHandle()->frameMargins();
    const WindowPlacement placement = fitted_placement(
        screen->geometry(), screen->availableGeometry(), root.minimumSizeHint(), frame);
    // The placement says where the frame goes; the widget's geometry is inside it.
    root.setGeometry(placement.x + frame.left(), placement.y + frame.top(), placement.width,
                     placement.height);
    new FrameOnScreen(root);
    root.show();
    if (file) {
        editor.load_file_at(*file);
    }
    return app.exec();
}
