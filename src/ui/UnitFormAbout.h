// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TKLVersionInfo;
class TURLLabel;

// The About dialog: the program's description, version and legal notice as its own version
// resource gives them, read again each time the dialog is shown, with links to the maker.
// Created once at start and hidden, not destroyed, when closed.
class TFormAbout final : public QDialog
{
    Q_OBJECT

public:
    explicit TFormAbout(QWidget* parent = nullptr);
    ~TFormAbout() override;

    // Fills the three version labels from the running program's version resource.
    void FormShow();

    QLabel* LabelSoftwareName;
    QFrame* BevelBottom;
    QLabel* LabelVersion;
    QLabel* LabelCopyright;
    TURLLabel* LabelWeb;
    QFrame* PanelSideBar;
    QLabel* ImageSideBar;
    QPushButton* ButtonOK;
    QPlainTextEdit* MemoCredits;
    std::unique_ptr<TKLVersionInfo> KlversioninfoAbout;
    TURLLabel* LabelEmail;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Keeps the designed places where the texts fit in the faces installed, and moves or
    // shrinks them where they would overlap or leave the dialog.
    void FitTexts();
};

extern TFormAbout* FormAbout;
