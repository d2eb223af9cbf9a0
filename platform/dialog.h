// The dialog framework's modal dialog on Qt: built from a template in dialog
// units, with data exchange (DoDataExchange / UpdateData), OK and Cancel
// handling, and a system menu reached through the dialog's context menu.
#pragma once

#include <QAccessible>
#include <QDialog>
#include <QMenu>

#include <functional>
#include <map>
#include <string>

#include "platform/dialog_template.h"

namespace platform {

class CDialog;

// Direction and target of one data exchange.
class CDataExchange {
public:
    CDataExchange(CDialog *dialog, bool saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog *m_pDlgWnd;
    bool m_bSaveAndValidate;
};

// Plain text exchange between a control and a field, no limit, no validation.
void DDX_Text(CDataExchange *pDX, int id, std::string &value);

constexpr int ID_HELP = 0xE146;  // the Help command (F1)
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_CLOSE = 0xF060;

// Dialog base units of a font: x = average width of A-Z a-z, y = height.
struct BaseUnits {
    int x;
    int y;
};
BaseUnits DialogBaseUnits(const QFont &font);
QRect MapDialogRect(const BaseUnits &units, int x, int y, int cx, int cy);
QFont DialogFont(const char *face, int pointSize);

// Statics bound to a text field (they have an id and are not picture panes)
// show texts that change while the dialog runs: their accessible name is
// their text, and the template's name becomes their description.
bool ShowsChangingText(const ControlTemplate &c);

// Sees every change the dialog announces to assistive technologies. Qt hands
// such events to the platform only while a screen reader listens (never on
// the offscreen platform of the tests), so tests watch them here.
using AccessibilityObserver = std::function<void(QObject *object, QAccessible::Event type)>;
void SetAccessibilityObserver(AccessibilityObserver observer);

// Sets a control's accessible description and, when it changed, announces
// the change (to the observer above and to assistive technologies).
void SetAccessibleDescription(QWidget *widget, const QString &description);

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(const DialogTemplate &tmpl, QWidget *parent = nullptr);

    // Creates the window, runs OnInitDialog, centres the dialog and runs it
    // modally. Returns IDOK or IDCANCEL.
    int DoModal();
    // Builds the window without running it (tests and screenshots).
    void Create();

    bool UpdateData(bool saveAndValidate = true);
    QWidget *GetDlgItem(int id) const;
    BaseUnits Units() const { return units_; }
    const DialogTemplate &Template() const { return template_; }

    // The system menu: minimise and close, then what the dialog appends.
    QMenu *GetSystemMenu() { return &systemMenu_; }
    void SendSysCommand(unsigned id) { OnSysCommand(id); }

    virtual void OnOK();
    virtual void OnCancel();

signals:
    // A push button other than OK and Cancel was clicked.
    void commandReceived(int id);

protected:
    virtual void DoDataExchange(CDataExchange *pDX);
    virtual bool OnInitDialog();
    virtual void OnSysCommand(unsigned id);
    void EndDialog(int result);

    void contextMenuEvent(QContextMenuEvent *event) override;
    void reject() override;
    void accept() override;

private:
    void BuildControls();
    DialogTemplate template_;
    BaseUnits units_{};
    std::map<int, QWidget *> items_;
    QMenu systemMenu_;
    bool created_ = false;
};

// Commands that a dialog does not handle go on to the application, which
// registers here (one target per process; an empty function removes it).
// `owner` is the dialog the command came from.
using ApplicationCommandTarget = std::function<void(int id, QWidget *owner)>;
void SetApplicationCommandTarget(ApplicationCommandTarget target);
void SendToApplication(int id, QWidget *owner);

// Message box owned by `owner`, one OK button, no icon; the caption is the
// application's name. A test can answer it through the hook instead.
int MessageBox(QWidget *owner, const std::string &text);
using MessageBoxHook = std::function<int(const std::string &text, const std::string &caption)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace platform
