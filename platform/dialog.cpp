#include "platform/dialog.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <mutex>

#include "platform/file.h"
#include "platform/gray_pane.h"

namespace platform {
namespace {

// Statics keep the text exactly as set (with its CR LF line breaks) in this
// property; what they show has the CRs removed.
constexpr const char *kWindowText = "pyranaWindowText";

QString Shown(const std::string &text) {
    QString s = QString::fromStdString(text);
    s.remove(QLatin1Char('\r'));
    return s;
}

int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    // Rounds half away from zero, like the system's MulDiv.
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

std::mutex hookMutex;
AccessibilityObserver accessibilityObserver;

// A label with no fixed accessible name is read as its text: tell assistive
// technologies that the name changed, so they can read the new text.
void AnnounceTextChange(QLabel *label) {
    if (!label->accessibleName().isEmpty()) return;
    AccessibilityObserver observer;
    {
        std::lock_guard<std::mutex> guard(hookMutex);
        observer = accessibilityObserver;
    }
    if (observer) observer(label, QAccessible::NameChanged);
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

MessageBoxHook messageBoxHook;
ApplicationCommandTarget applicationTarget;

}  // namespace

bool ShowsChangingText(const ControlTemplate &c) {
    return c.kind == ControlKind::Static && c.id != IDC_STATIC && !(c.style & SS_BLACKFRAME);
}

QFont DialogFont(const char *face, int pointSize) {
    QFont font(QString::fromUtf8(face));
    // 宋体 is rarely present off Windows: fall back to a Song/Ming-style face,
    // then to any CJK face the system has.
    font.setFamilies({QString::fromUtf8(face), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                      QStringLiteral("AR PL UMing"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(pointSize);
    return font;
}

BaseUnits DialogBaseUnits(const QFont &font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return BaseUnits{(width / 26 + 1) / 2, fm.height()};
}

QRect MapDialogRect(const BaseUnits &u, int x, int y, int cx, int cy) {
    const int left = MulDiv(x, u.x, 4);
    const int top = MulDiv(y, u.y, 8);
    const int right = MulDiv(x + cx, u.x, 4);
    const int bottom = MulDiv(y + cy, u.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

void DDX_Text(CDataExchange *pDX, int id, std::string &value) {
    QWidget *w = pDX->m_pDlgWnd->GetDlgItem(id);
    if (w == nullptr) return;
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (pDX->m_bSaveAndValidate)
            value = edit->text().toStdString();
        else
            edit->setText(QString::fromStdString(value));
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        if (pDX->m_bSaveAndValidate) {
            value = label->property(kWindowText).toString().toStdString();
        } else {
            label->setProperty(kWindowText, QString::fromStdString(value));
            const QString shown = Shown(value);
            if (shown != label->text()) {
                label->setText(shown);
                AnnounceTextChange(label);
            }
        }
    }
}

CDialog::CDialog(const DialogTemplate &tmpl, QWidget *parent) : QDialog(parent), template_(tmpl) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (tmpl.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tmpl.style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (tmpl.style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    // An application window gets its own taskbar entry: a top-level window
    // with no transient parent.
    if (tmpl.style & WS_EX_APPWINDOW) flags |= Qt::Window;
    setWindowFlags(flags);
    setWindowTitle(QString::fromUtf8(tmpl.caption));
    setFont(DialogFont(tmpl.fontFace, tmpl.pointSize));
    setModal(true);

    if (tmpl.style & WS_MINIMIZEBOX) {
        systemMenu_.addAction(QStringLiteral("最小化(&N)"), this, [this] { OnSysCommand(SC_MINIMIZE); });
    }
    systemMenu_.addAction(QStringLiteral("关闭(&C)"), this, [this] { OnSysCommand(SC_CLOSE); });

    // F1 anywhere in the dialog is the Help command. Our dialogs do not
    // handle it themselves: it goes on to the application.
    auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { SendToApplication(ID_HELP, this); });
}

QWidget *CDialog::GetDlgItem(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

void CDialog::BuildControls() {
    units_ = DialogBaseUnits(font());
    const QRect client = MapDialogRect(units_, 0, 0, template_.cx, template_.cy);
    setFixedSize(client.size());

    QWidget *previousTab = nullptr;
    std::vector<QWidget *> groups;
    for (const ControlTemplate &c : template_.controls) {
        QWidget *w = nullptr;
        const QString text = QString::fromUtf8(c.text ? c.text : "");
        switch (c.kind) {
        case ControlKind::DefPushButton:
        case ControlKind::PushButton: {
            auto *b = new QPushButton(text, this);
            b->setDefault(c.kind == ControlKind::DefPushButton);
            b->setAutoDefault(true);
            const int id = c.id;
            connect(b, &QPushButton::clicked, this, [this, id] {
                if (id == IDOK)
                    OnOK();
                else if (id == IDCANCEL)
                    OnCancel();
                else
                    emit commandReceived(id);
            });
            w = b;
            break;
        }
        case ControlKind::Static:
            if (c.style & SS_BLACKFRAME) {
                w = new GrayPane(this);
            } else {
                auto *l = new QLabel(text, this);
                l->setProperty(kWindowText, text);
                Qt::Alignment a = Qt::AlignLeft;
                a |= (c.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
                l->setAlignment(a);
                l->setWordWrap(!(c.style & SS_CENTERIMAGE));
                l->setTextFormat(Qt::PlainText);
                if (c.style & SS_SUNKEN) {
                    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                    l->setLineWidth(1);
                } else if (c.style & WS_EX_STATICEDGE) {
                    l->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
                    l->setLineWidth(1);
                }
                w = l;
            }
            break;
        case ControlKind::Edit: {
            auto *e = new QLineEdit(text, this);
            e->setReadOnly(c.style & ES_READONLY);
            if (!(c.style & WS_BORDER)) {
                e->setFrame(false);
                if (c.style & WS_EX_STATICEDGE)
                    e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid palette(mid); "
                                                    "border-right-color: palette(light); "
                                                    "border-bottom-color: palette(light); background: palette(window); }"));
            }
            w = e;
            break;
        }
        case ControlKind::GroupBox:
            w = new QGroupBox(text, this);
            groups.push_back(w);
            break;
        }
        w->setGeometry(MapDialogRect(units_, c.x, c.y, c.cx, c.cy));
        const QString role = QString::fromUtf8(c.accessibleName ? c.accessibleName : c.text ? c.text : "");
        if (ShowsChangingText(c)) {
            // A screen reader reads a label's accessible name; left unset it
            // is the label's current text, so the status line and the shot
            // results are read as what they say. What the label is for
            // goes into the description.
            w->setAccessibleDescription(role);
        } else {
            w->setAccessibleName(role);
        }
        if (c.id != IDC_STATIC) {
            w->setObjectName(QStringLiteral("control%1").arg(c.id));
            items_[c.id] = w;
        }
        if (c.style & WS_TABSTOP) {
            w->setFocusPolicy(Qt::StrongFocus);
            if (previousTab) QWidget::setTabOrder(previousTab, w);
            previousTab = w;
        } else {
            w->setFocusPolicy(Qt::NoFocus);
        }
    }
    // Group boxes stand behind the controls they frame.
    for (QWidget *g : groups) g->lower();
}

void CDialog::Create() {
    if (created_) return;
    created_ = true;
    BuildControls();
    OnInitDialog();
    // Centred on the screen (or over the owner): the template asks for (0, 0).
    const QWidget *owner = parentWidget();
    QRect area = owner ? owner->frameGeometry()
                       : (screen() ? screen()->availableGeometry() : QRect(0, 0, width(), height()));
    move(area.center() - rect().center());
    // Keyboard focus goes to the first tab stop.
    for (const ControlTemplate &c : template_.controls) {
        if ((c.style & WS_TABSTOP) && GetDlgItem(c.id)) {
            GetDlgItem(c.id)->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

int CDialog::DoModal() {
    Create();
    return exec();
}

bool CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return true;
}

void CDialog::DoDataExchange(CDataExchange *) {}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::OnOK() {
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { QDialog::done(result); }

void CDialog::OnSysCommand(unsigned id) {
    switch (id & 0xFFF0u) {
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_CLOSE:
        OnCancel();
        break;
    default:
        break;
    }
}

void CDialog::contextMenuEvent(QContextMenuEvent *event) {
    // Only the dialog's own background: controls keep their own menus.
    if (childAt(event->pos()) != nullptr && qobject_cast<QGroupBox *>(childAt(event->pos())) == nullptr) return;
    systemMenu_.popup(event->globalPos());
}

// Esc, the close box and Alt+F4 arrive here.
void CDialog::reject() { OnCancel(); }

// Enter outside a focused push button clicks the default button, which
// reaches OnOK through its click; a bare accept() also means OK.
void CDialog::accept() { OnOK(); }

int MessageBox(QWidget *owner, const std::string &text) {
    const std::string caption = ApplicationName();
    {
        std::lock_guard<std::mutex> guard(hookMutex);
        if (messageBoxHook) return messageBoxHook(text, caption);
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, owner);
    return box.exec() == QMessageBox::Ok ? IDOK : IDCANCEL;
}

void SetAccessibleDescription(QWidget *widget, const QString &description) {
    if (widget == nullptr || widget->accessibleDescription() == description) return;
    widget->setAccessibleDescription(description);
    AccessibilityObserver observer;
    {
        std::lock_guard<std::mutex> guard(hookMutex);
        observer = accessibilityObserver;
    }
    if (observer) observer(widget, QAccessible::DescriptionChanged);
    QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

void SetAccessibilityObserver(AccessibilityObserver observer) {
    std::lock_guard<std::mutex> guard(hookMutex);
    accessibilityObserver = std::move(observer);
}

void SetApplicationCommandTarget(ApplicationCommandTarget target) {
    std::lock_guard<std::mutex> guard(hookMutex);
    applicationTarget = std::move(target);
}

void SendToApplication(int id, QWidget *owner) {
    ApplicationCommandTarget target;
    {
        std::lock_guard<std::mutex> guard(hookMutex);
        target = applicationTarget;
    }
    if (target) target(id, owner);
}

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard<std::mutex> guard(hookMutex);
    messageBoxHook = std::move(hook);
}

}  // namespace platform
