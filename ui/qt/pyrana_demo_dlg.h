// The main test dialog.
#pragma once

#include <QIcon>

#include <array>

#include "platform/dialog.h"
#include "platform/edit_control.h"
#include "workflow/main_dialog.h"
#include "workflow/verdict.h"

class CPyranaDemoDlg : public platform::CDialog, public workflow::MainDialog {
    Q_OBJECT
public:
    explicit CPyranaDemoDlg(QWidget *pParent = nullptr);
    ~CPyranaDemoDlg() override;

    // What the workflow reaches the dialog through.
    workflow::FormTexts &Form() override { return m_form; }
    bool UpdateData(bool saveAndValidate) override { return CDialog::UpdateData(saveAndValidate); }
    platform::Window *GetPane(int id) override;
    platform::EditControl &PreviewQualityEdit() override { return m_previewQuality; }
    int MessageBox(const std::string &text) override;

    void OnOK() override;
    void OnCancel() override;

protected:
    void DoDataExchange(platform::CDataExchange *pDX) override;
    bool OnInitDialog() override;
    void OnSysCommand(unsigned nID) override;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void OnCommand(int id);
    // Colours each shown result line by its verdict against the limits the
    // form holds, with a symbol beside it, and tells screen readers.
    void ShowVerdicts();
    // The library's own words about the status (Form().statusDetail) as
    // the status line's tooltip and accessible description.
    void ShowStatusDetail();
    void PaintVerdicts(int shot);

    std::array<workflow::LineVerdicts, 3> m_verdicts{};

    platform::LineEditControl m_previewQuality;  // control 1009, outside the form
    bool m_previewQualityAttached = false;
    workflow::FormTexts m_form;
    QIcon m_hIcon;
};
