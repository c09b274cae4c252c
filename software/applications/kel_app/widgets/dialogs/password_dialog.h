#pragma once

// The 4-digit passcode question of the screen lock and the thermal settings lock. In set mode it
// asks for a new passcode; in enter mode it asks for the current one, compares the entry with the
// stored form its caller gives (a slow hash, or a clear value from an older show) and closes
// itself after a spell without input.

#include "templates/translatable_widget.h"
#include "window/dialog.h"

#include <QString>

#include <functional>

class PasswordEdit;
class QDialogButtonBox;
class QLabel;
class QTimer;

class PasswordDialog : public TranslatableWidget<Tessella::Dialog>
{
    Q_OBJECT
public:
    enum Mode { SetMode = 0, EnterMode = 1 };
    static constexpr int kInactivityTimeoutMs = 10000;

    // Any mode other than 0 is enter mode.
    explicit PasswordDialog(int mode, QWidget *parent = nullptr);

    // The passcode the entry must match in enter mode, in its stored form.
    void setPassword(const QString &storedPasscode);
    // Null: the mode's own text.
    void setMessage(const QString &message);
    void setCancelButtonText(const QString &text);
    // Callers restart it on every operator input, so the dialog closes a full time-out after the
    // last one.
    void restartInactivityTimer();

    // The entry as typed; callers store it hashed.
    QString password() const;
    // Whether the rejection came from the inactivity time-out.
    bool timedOut() const { return m_timedOut; }
    bool isEnterMode() const { return m_mode != SetMode; }

    // Opens a delete-on-close dialog window-modally over `parent` and hands the entry to
    // `accepted` once it is accepted; the thermal page's lock asks through this.
    static void request(QWidget *parent, int mode, const QString &storedPasscode, const QString &message,
                        std::function<void(const QString &)> accepted);

    // For tests and callers that relabel or watch it.
    PasswordEdit *entry() const { return m_entry; }
    QDialogButtonBox *buttons() const { return m_buttons; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QTimer *inactivityTimer() const { return m_inactivityTimer; }

    void retranslate() override;

private:
    void evaluateOk();
    void onInactivityTimeout();

    const int m_mode;
    bool m_timedOut = false;
    QTimer *m_inactivityTimer;
    QString m_storedPasscode;
    QString m_message;
    QLabel *m_messageLabel;
    PasswordEdit *m_entry;
    QDialogButtonBox *m_buttons;
};
