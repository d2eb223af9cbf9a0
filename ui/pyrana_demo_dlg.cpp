#include "ui/pyrana_demo_dlg.h"

#include <QLineEdit>

#include "components/entry_tables.h"
#include "platform/gray_pane.h"
#include "res/resources.h"
#include "ui/about_dlg.h"
#include "workflow/actions.h"

using namespace workflow;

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

    m_form.imageQualityLimit = "55";
    m_form.matchQualityLimit = "0.97";
    m_form.compressionQualityLimit = "0.68";
    m_form.status = "欢迎使用二代证指纹测试程序!";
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
