// SPDX-License-Identifier: MIT
#pragma once

#include "core/KLVersionInfo.h"
#include "window/FormAboutDesign.h"

#include <memory>
#include <string>

// The sizes of the About box's texts as a face has them once the labels fit the text column.
struct TAboutTextSizes
{
    int LabelHeights[3]; // software name, version, copyright
    // The links', the larger of their own font's and the hover font's.
    int EmailWidth;
    int EmailHeight;
    int WebWidth;
    int WebHeight;
};

// What the About box's rules need of a face.
class TFormAboutView
{
public:
    // The version resource's texts, bytes in the locale's encoding.
    virtual void ShowVersionTexts(
        const std::string& softwareName, const std::string& version, const std::string& copyright)
        = 0;
    // Fits each version label to the text column (a smaller size for a text too long) and
    // measures the texts.
    virtual TAboutTextSizes FitTexts() = 0;
    virtual void PlaceTexts(const FormAboutDesign::TTextPlaces& places) = 0;

protected:
    ~TFormAboutView() = default;
};

// The About box's rules: the version reader made as the box is (pointed at the design-time
// file, read once), the running program's texts read afresh at each showing, and where the
// texts go once the face has measured them. Window thread only.
class TFormAboutRules final
{
public:
    explicit TFormAboutRules(TFormAboutView& view);

    // The box is made: its design texts placed.
    void FormCreate();
    // Each showing: the running program's version resource, read again.
    void FormShow();

    TKLVersionInfo& VersionInfo() noexcept { return *FVersionInfo; }

private:
    void Place();

    TFormAboutView& FView;
    std::unique_ptr<TKLVersionInfo> FVersionInfo;
};
