#include "ui/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>

#include "core/desktop/screen_reader_notice.h"
#include "ui/accessibility.h"

namespace {

// A notification whose name is the message.
class AccessibleAnnouncer : public QAccessibleWidget {
  public:
    explicit AccessibleAnnouncer(Announcer* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            return static_cast<const Announcer*>(widget())->message();
        }
        return kind == QAccessible::Description ? QString() : QAccessibleWidget::text(kind);
    }
};

// How long the window must have been active before a message is said: a
// reader first learns which window and control it is in, and the window
// manager may take focus back and forth meanwhile. A message that waits is
// looked at every kCheckMs as well as told of activation, which can come
// before the window is active for the system as often as after.
constexpr int kActiveForMs = 500;
constexpr int kCheckMs = 100;

QAccessibleInterface* announcer_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("Announcer") && object != nullptr) {
        return new AccessibleAnnouncer(static_cast<Announcer*>(object));
    }
    return nullptr;
}

}  // namespace

Announcer::Announcer(QWidget* window) : QWidget(window) {
    static const bool installed = [] {
        QAccessible::installFactory(announcer_factory);
        return true;
    }();
    Q_UNUSED(installed);
    accessibility::forget_early_interface<AccessibleAnnouncer>(this);
    setObjectName(QStringLiteral("announcer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    // Shown only to say something: a reader meets it as it appears.
    setVisible(false);
    waiting_.setInterval(kCheckMs);
    connect(&waiting_, &QTimer::timeout, this, &Announcer::check_window);
    window->installEventFilter(this);
    if (window->isActiveWindow()) {
        active_for_.start();
    }
}

void Announcer::say(const QString& shown) {
    message_ = accessibility::spoken(shown);
    if (message_.isEmpty()) {
        return;
    }
    if (settled()) {
        waiting_.stop();
        show_message();
    } else {
        waiting_.start();
    }
}

bool Announcer::settled() const {
    return window()->isActiveWindow() && active_for_.isValid() &&
           active_for_.elapsed() >= kActiveForMs;
}

void Announcer::check_window() {
    // Active without a word of it: counted from now.
    if (window()->isActiveWindow() && !active_for_.isValid()) {
        active_for_.start();
    }
    if (settled()) {
        waiting_.stop();
        show_message();
    }
}

bool Announcer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window()) {
        if (event->type() == QEvent::WindowActivate) {
            active_for_.start();
        } else if (event->type() == QEvent::WindowDeactivate) {
            active_for_.invalidate();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Announcer::show_message() {
    // Hidden and shown again, so that a message repeated is a new one.
    hide();
    show();
    notify_screen_reader(window()->internalWinId(), message_);
}
