#include "app/startup.h"

#include <QApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/mp3_tag_editor.h"
#include "app/qt_dialogs.h"
#include "core/desktop/window_placement.h"
#include "ui/window_texts.h"

void print_banner(std::ostream& out) {
    const std::string rule(50, '=');
    out << rule << '\n'
        << texts::kWindowTitle.toStdString() << '\n'
        << texts::kCredit.toStdString() << '\n'
        << rule << std::endl;
}

void report_startup_failure(const QString& reason, std::ostream& out, std::istream& in) {
    out << "❌ Ошибка: " << reason.toStdString() << '\n'
        << "Нажмите Enter для выхода..." << std::flush;
    std::string line;
    std::getline(in, line);
}

namespace {

// The platform plugin says why it failed (no display, say) in a warning just
// before Qt's generic fatal message; the user is told both.
QString last_platform_warning;

void startup_message_handler(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (type != QtFatalMsg) {
        if (type == QtWarningMsg && context.category != nullptr &&
            QByteArrayView(context.category).startsWith("qt.qpa")) {
            last_platform_warning = message;
        }
        std::fprintf(stderr, "%s\n",
                     qFormatLogMessage(type, context, message).toLocal8Bit().constData());
        return;
    }
    QString reason = message.section(u'\n', 0, 0).trimmed();
    if (!last_platform_warning.isEmpty()) {
        reason = last_platform_warning + QStringLiteral(": ") + reason;
    }
    report_startup_failure(reason, std::cout, std::cin);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

void install_startup_failure_handler() {
    qInstallMessageHandler(startup_message_handler);
}

int run_editor(char* program_name) {
    // The editor takes no command-line options, so Qt is given none either.
    int argc = 1;
    char* argv[] = {program_name, nullptr};
    QApplication app(argc, argv);

    QWidget root;
    QtDialogs dialogs(&root);
    MP3TagEditor editor(&root, dialogs);

    // Let the layout settle before the window is placed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    root.layout()->activate();

    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        throw std::runtime_error("no screen to show the window on");
    }
    const QSize size = screen->geometry().size();
    const WindowPlacement placement = centred_placement(size.width(), size.height());
    root.resize(placement.width, placement.height);
    root.move(placement.x, placement.y);
    root.show();
    return app.exec();
}
