// SPDX-License-Identifier: GPL-2.0-or-later
// Dialogs: the queue of message boxes, QMessageBox, override cursor and QApplication::alert
// behind the platform layer.
#include "Dialogs.h"

#include "Texts.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

namespace platform {
namespace {

MessageBoxHandler& handlerSlot()
{
    static MessageBoxHandler handler;
    return handler;
}

// Eats the user's input to one box while its timer runs: clicks, key presses, shortcuts and the
// window system's close button. Filters the whole application, since the input goes to the box's
// buttons as often as to the box; it stops filtering when the timer ends.
class InputGuard : public QObject
{
public:
    explicit InputGuard(QMessageBox* box) : QObject(box), m_box(box), m_timer(this)
    {
        // Found by this name by whoever needs to know whether the box takes input yet.
        m_timer.setObjectName(QStringLiteral("inputGuard"));
        m_timer.setSingleShot(true);
        m_timer.setInterval(BoxInputGuard);
        QObject::connect(&m_timer, &QTimer::timeout, this,
                         [this] { qApp->removeEventFilter(this); });
        qApp->installEventFilter(this);
        m_timer.start();
    }
    // Out of the application's filters before any member goes: a member's own end sends events
    // that would reach eventFilter on a half-destroyed guard.
    ~InputGuard() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_timer.isActive())
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (widget != m_box && !m_box->isAncestorOf(widget)))
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return true;
        case QEvent::Close:
            // The title bar's button, not the box's own close when answered.
            if (!event->spontaneous())
                return false;
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    QMessageBox* m_box;
    QTimer m_timer;
};

void showRealBox(const MessageBoxRequest& request, BoxAnswered answered)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (request.icon) {
    case BoxIcon::Information:
        icon = QMessageBox::Information;
        break;
    case BoxIcon::Question:
        icon = QMessageBox::Question;
        break;
    case BoxIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case BoxIcon::Stop:
        icon = QMessageBox::Critical;
        break;
    }
    const bool yesNo = request.buttons == BoxButtons::YesNo;
    const auto buttons =
        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::StandardButtons(QMessageBox::Ok);
    auto* box = new QMessageBox(icon, QStringOf(request.caption), QStringOf(request.text), buttons);
    box->setAttribute(Qt::WA_DeleteOnClose, true);
    // The program speaks French whatever the system's language.
    if (yesNo) {
        box->button(QMessageBox::Yes)->setText(QStringLiteral("&Oui"));
        box->button(QMessageBox::No)->setText(QStringLiteral("&Non"));
    }
    box->setWindowModality(request.modality == BoxModality::ApplicationModal ? Qt::ApplicationModal
                                                                             : Qt::NonModal);
    // A box deleted without being closed counts as closed (the queue takes only the first end).
    QObject::connect(box, &QObject::destroyed, [yesNo, answered] {
        if (answered)
            answered(yesNo ? BoxResult::No : BoxResult::Ok);
    });
    QObject::connect(box, &QMessageBox::finished, box,
                     [yesNo, answered = std::move(answered)](int result) {
                         if (!answered)
                             return;
                         if (yesNo)
                             answered(result == QMessageBox::Yes ? BoxResult::Yes : BoxResult::No);
                         else
                             answered(BoxResult::Ok);
                     });
    box->show();
    new InputGuard(box);
}

// The boxes raised and not open yet, in the order raised, and whether one is open. Forgotten
// when the handler changes: generation tells the answer of a forgotten box from the open one's.
struct Waiting
{
    MessageBoxRequest request;
    BoxAnswered answered;
    BoxStillAsked stillAsked;
};
struct BoxQueue
{
    std::deque<Waiting> waiting;
    bool open = false;
    bool pumping = false;
    std::uint64_t generation = 0;
};

BoxQueue& boxQueue()
{
    static BoxQueue queue;
    return queue;
}

// What a box answers when it is closed without a choice, or dropped unseen.
BoxResult closedResult(const MessageBoxRequest& request)
{
    return request.buttons == BoxButtons::YesNo ? BoxResult::No : BoxResult::Ok;
}

void openNext();

void openBox(Waiting entry)
{
    BoxQueue& queue = boxQueue();
    queue.open = true;
    const std::uint64_t generation = queue.generation;
    // Called once even if the box reports its end twice.
    auto done = std::make_shared<bool>(false);
    BoxAnswered closed = [generation, done,
                          answered = std::move(entry.answered)](BoxResult result) {
        if (std::exchange(*done, true))
            return;
        if (generation == boxQueue().generation)
            boxQueue().open = false;
        if (answered)
            answered(result);
        openNext();
    };
    // Copy: the answer may replace the handler before the call returns.
    const MessageBoxHandler handler = handlerSlot();
    if (handler)
        handler(entry.request, std::move(closed));
    else
        showRealBox(entry.request, std::move(closed));
}

// Opens the first box still asked when none is open. A box answered while it opens (a test's
// handler) comes back here: the loop, not a nested call, goes on with the next.
void openNext()
{
    BoxQueue& queue = boxQueue();
    if (queue.pumping)
        return;
    queue.pumping = true;
    while (!queue.open && !queue.waiting.empty()) {
        Waiting entry = std::move(queue.waiting.front());
        queue.waiting.pop_front();
        if (entry.stillAsked && !entry.stillAsked()) {
            if (entry.answered)
                entry.answered(closedResult(entry.request));
            continue;
        }
        openBox(std::move(entry));
    }
    queue.pumping = false;
}

bool g_busy = false;

std::function<void(QWidget*)>& flashSlot()
{
    static std::function<void(QWidget*)> handler;
    return handler;
}

std::function<void(QWidget*)>& attentionSlot()
{
    static std::function<void(QWidget*)> handler;
    return handler;
}

} // namespace

void ShowMessageBox(const MessageBoxRequest& request, BoxAnswered answered,
                    BoxStillAsked stillAsked)
{
    BoxQueue& queue = boxQueue();
    if (queue.waiting.size() >= MaxWaitingBoxes) {
        if (answered)
            answered(closedResult(request));
        return;
    }
    queue.waiting.push_back({request, std::move(answered), std::move(stillAsked)});
    openNext();
}

std::size_t WaitingBoxes()
{
    return boxQueue().waiting.size();
}

void SetMessageBoxHandler(MessageBoxHandler handler)
{
    handlerSlot() = std::move(handler);
    BoxQueue& queue = boxQueue();
    queue.waiting.clear();
    queue.open = false;
    ++queue.generation;
}

void SetBusyCursor(bool busy)
{
    if (busy == g_busy)
        return;
    g_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool IsBusyCursor()
{
    return g_busy;
}

bool CanActivateWindows(std::string_view platformName)
{
    // "wayland", "wayland-egl", "wayland-brcm", ...
    return !platformName.starts_with("wayland");
}

bool CanActivateWindows()
{
    return CanActivateWindows(QGuiApplication::platformName().toStdString());
}

void BringToFront(QWidget* window)
{
    if (!window)
        return;
    window->show();
    window->raise();
    // Asked to activate, Qt's Wayland plugin only warns that it cannot.
    if (CanActivateWindows())
        window->activateWindow();
    else
        RequestAttention(window);
}

QWidget* ForegroundWindow()
{
    return QApplication::activeWindow();
}

void FlashTaskbar(QWidget* window)
{
    if (!window)
        return;
    if (const auto handler = flashSlot())
        handler(window->window());
    else
        QApplication::alert(window->window(), 0);
}

void SetFlashHandler(std::function<void(QWidget*)> handler)
{
    flashSlot() = std::move(handler);
}

void RequestAttention(QWidget* window)
{
    if (!window)
        return;
    if (const auto handler = attentionSlot())
        handler(window->window());
    else
        QApplication::alert(window->window(), 0); // 0: until the window is activated
}

void SetAttentionHandler(std::function<void(QWidget*)> handler)
{
    attentionSlot() = std::move(handler);
}

} // namespace platform
