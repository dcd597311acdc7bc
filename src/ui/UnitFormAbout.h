// SPDX-License-Identifier: MIT
#pragma once

#include "window/FormAboutRules.h"

#include <QDialog>
#include <memory>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TURLLabel;

// The About dialog: the program's description, version and legal notice as its own version
// resource gives them, read again each time the dialog is shown, with links to the maker.
// Created once at start and hidden, not destroyed, when closed. Its behaviour is the About
// rules'; this class shows them.
class TFormAbout final : public QDialog, private TFormAboutView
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
    TKLVersionInfo* KlversioninfoAbout; // the rules' version reader
    TURLLabel* LabelEmail;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The view of the rules.
    void ShowVersionTexts(const std::string& softwareName, const std::string& version,
        const std::string& copyright) override;
    TAboutTextSizes FitTexts() override;
    void PlaceTexts(const FormAboutDesign::TTextPlaces& places) override;

    TFormAboutRules FRules { *this };
};

extern TFormAbout* FormAbout;
