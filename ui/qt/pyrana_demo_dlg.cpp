#include "ui/qt/pyrana_demo_dlg.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "components/entry_tables.h"
#include "platform/gray_pane.h"
#include "res/resources.h"
#include "ui/qt/about_dlg.h"
#include "workflow/actions.h"

using namespace workflow;

namespace {

constexpr int kShotText[3] = {IDC_SHOT1_TEXT, IDC_SHOT2_TEXT, IDC_SHOT3_TEXT};

// Dark enough to read on the dialog's gray, and told apart by the symbol
// beside the line for those who cannot tell the two colours apart.
const QColor kBelowColour(0xC0, 0x00, 0x00);
const QColor kReachedColour(0x00, 0x70, 0x20);

bool AnyVerdict(const LineVerdicts &v) {
    for (Verdict x : v)
        if (x != Verdict::None) return true;
    return false;
}

// What the template says a control is for ("图像1结果").
QString Role(int id) {
    for (const platform::ControlTemplate &c : res::MainDialogTemplate().controls)
        if (c.id == id) return QString::fromUtf8(c.accessibleName);
    return {};
}

// A tick for a line that reached its limit, a cross for one below it, drawn
// in a square of side `size` whose left edge is x and whose middle is y.
void DrawSymbol(QPainter &p, Verdict verdict, qreal x, qreal y, qreal size) {
    const qreal top = y - size / 2;
    QPen pen(verdict == Verdict::Below ? kBelowColour : kReachedColour, std::max<qreal>(1.5, size / 6));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal m = size * 0.15;
    if (verdict == Verdict::Below) {
        p.drawLine(QPointF(x + m, top + m), QPointF(x + size - m, top + size - m));
        p.drawLine(QPointF(x + size - m, top + m), QPointF(x + m, top + size - m));
    } else {
        QPainterPath tick;
        tick.moveTo(x + m, top + size * 0.55);
        tick.lineTo(x + size * 0.42, top + size - m);
        tick.lineTo(x + size - m, top + m);
        p.drawPath(tick);
    }
}

}  // namespace

CPyranaDemoDlg::CPyranaDemoDlg(QWidget *pParent)
    : CDialog(res::MainDialogTemplate(), pParent), m_hIcon(res::LoadIcon(res::IDR_MAINFRAME)) {
    connect(this, &CDialog::commandReceived, this, &CPyranaDemoDlg::OnCommand);
}

CPyranaDemoDlg::~CPyranaDemoDlg() {
    // However the dialog went away, no worker may reach it or outlive the
    // libraries (release cuts the worker's link to the dialog first).
    ReleaseComponents(false);
    testState.mainDialog.Cut(this);
}

platform::Window *CPyranaDemoDlg::GetPane(int id) { return qobject_cast<platform::GrayPane *>(GetDlgItem(id)); }

int CPyranaDemoDlg::MessageBox(const std::string &text) { return platform::MessageBox(this, text); }

void CPyranaDemoDlg::DoDataExchange(platform::CDataExchange *pDX) {
    CDialog::DoDataExchange(pDX);
    if (!m_previewQualityAttached) {
        m_previewQuality.Attach(qobject_cast<QLineEdit *>(GetDlgItem(IDC_PREVIEW_QUALITY)));
        m_previewQualityAttached = true;
    }
    platform::DDX_Text(pDX, IDC_STATUS, m_form.status);
    platform::DDX_Text(pDX, IDC_SHOT1_TEXT, m_form.shotText[0]);
    platform::DDX_Text(pDX, IDC_SHOT2_TEXT, m_form.shotText[1]);
    platform::DDX_Text(pDX, IDC_SHOT3_TEXT, m_form.shotText[2]);
    platform::DDX_Text(pDX, IDC_IMAGE_QUALITY_LIMIT, m_form.imageQualityLimit);
    platform::DDX_Text(pDX, IDC_MATCH_QUALITY_LIMIT, m_form.matchQualityLimit);
    platform::DDX_Text(pDX, IDC_COMPRESSION_QUALITY_LIMIT, m_form.compressionQualityLimit);
    if (!pDX->m_bSaveAndValidate) {
        ShowStatusDetail();
        // A refresh shows the results with the limits it shows beside them.
        ShowVerdicts();
    }
}

void CPyranaDemoDlg::ShowStatusDetail() {
    QWidget *status = GetDlgItem(IDC_STATUS);
    if (status == nullptr) return;
    const QString detail = QString::fromStdString(m_form.statusDetail);
    const QString role = Role(IDC_STATUS);
    const QString description = detail.isEmpty() ? role : role + QStringLiteral(": ") + detail;
    status->setToolTip(detail);
    platform::SetAccessibleDescription(status, description);
}

void CPyranaDemoDlg::ShowVerdicts() {
    const std::array<LineVerdicts, 3> verdicts = JudgeForm(m_form);
    for (int shot = 0; shot < 3; ++shot) {
        auto *label = qobject_cast<QLabel *>(GetDlgItem(kShotText[shot]));
        if (label == nullptr) continue;
        if (label->property("pyranaVerdictPainter").isNull()) {
            label->installEventFilter(this);
            label->setProperty("pyranaVerdictPainter", true);
        }
        const std::string said = DescribeVerdicts(verdicts[shot]);
        const QString role = Role(kShotText[shot]);
        const QString description =
            said.empty() ? role : role + QStringLiteral(": ") + QString::fromStdString(said);
        if (verdicts[shot] == m_verdicts[shot] && label->accessibleDescription() == description) continue;
        m_verdicts[shot] = verdicts[shot];
        // While a line is judged, the lines are drawn here in their colours;
        // the label itself draws only its frame.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, AnyVerdict(verdicts[shot])
                                                   ? QColor(Qt::transparent)
                                                   : this->palette().color(QPalette::WindowText));
        label->setPalette(palette);
        platform::SetAccessibleDescription(label, description);
        label->update();
    }
}

bool CPyranaDemoDlg::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Paint) {
        for (int shot = 0; shot < 3; ++shot) {
            if (watched != GetDlgItem(kShotText[shot]) || !AnyVerdict(m_verdicts[shot])) continue;
            // The label paints first (its frame; its text is transparent),
            // then the judged lines go on top, inside the same paint event.
            static_cast<QObject *>(watched)->event(event);
            PaintVerdicts(shot);
            return true;
        }
    }
    return CDialog::eventFilter(watched, event);
}

void CPyranaDemoDlg::PaintVerdicts(int shot) {
    auto *label = qobject_cast<QLabel *>(GetDlgItem(kShotText[shot]));
    if (label == nullptr) return;
    QPainter p(label);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(label->font());
    const QFontMetricsF fm(label->font());
    // Where the label lays out its own text: inside frame and margin, past
    // the indent it gives a framed label.
    int indent = label->indent();
    if (indent < 0) indent = label->frameWidth() > 0 ? QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    const int m = label->margin();
    const QRectF area = QRectF(label->contentsRect()).adjusted(m + indent, m, -m, -m);
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    const qreal size = fm.ascent() * 0.85;
    qreal y = area.top();
    for (int line = 0; line < lines.size() && line < 3; ++line) {
        const Verdict verdict = m_verdicts[shot][line];
        p.setPen(verdict == Verdict::Below     ? kBelowColour
                 : verdict == Verdict::Reached ? kReachedColour
                                               : this->palette().color(QPalette::WindowText));
        p.drawText(QPointF(area.left(), y + fm.ascent()), lines[line]);
        if (verdict != Verdict::None) {
            const qreal x = std::min(area.left() + fm.horizontalAdvance(lines[line]) + size * 0.6,
                                     area.right() - size);
            DrawSymbol(p, verdict, x, y + fm.ascent() - fm.xHeight() / 2, size);
        }
        y += fm.lineSpacing();
    }
}

bool CPyranaDemoDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    components::BindComponents();

    const std::string about = res::LoadString(res::IDS_ABOUTBOX);
    if (!about.empty()) {
        QMenu *menu = GetSystemMenu();
        menu->addSeparator();
        menu->addAction(QString::fromStdString(about), this, [this] { OnSysCommand(res::IDM_ABOUTBOX); });
    }

    setWindowIcon(m_hIcon);
    testState.mainDialog = this;

    workflow::SetOpeningTexts(m_form);
    UpdateData(false);
    return true;
}

void CPyranaDemoDlg::OnCommand(int id) {
    switch (id) {
    case IDC_INITIALISE:
        DeviceInitialisation();
        break;
    case IDC_CAPTURE:
        ThreeShotTest();
        break;
    case IDC_SAVE_DATA:
        SavedDataExport();
        break;
    default:
        break;
    }
}

void CPyranaDemoDlg::OnOK() {
    ReleaseComponents(true);
    CDialog::OnOK();
}

void CPyranaDemoDlg::OnCancel() {
    // Leaving by Esc or the close box still stops the preview and closes the
    // device; only the grace wait is skipped, since the worker is joined anyway.
    ReleaseComponents(false);
    CDialog::OnCancel();
}

void CPyranaDemoDlg::OnSysCommand(unsigned nID) {
    if ((nID & 0xFFF0u) == res::IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
    } else {
        CDialog::OnSysCommand(nID);
    }
}
