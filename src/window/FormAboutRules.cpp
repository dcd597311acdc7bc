// SPDX-License-Identifier: MIT
#include "window/FormAboutRules.h"

#include "core/VersionApi.h"

namespace Design = FormAboutDesign;

TFormAboutRules::TFormAboutRules(TFormAboutView& view)
    : FView(view)
    // A new reader first reads the running program; its stored settings then point it at the
    // design-time file and switch AutoGetInfo off, which reads that file once.
    , FVersionInfo(std::make_unique<TKLVersionInfo>())
{
    FVersionInfo->SetFileName(Design::DesignTimeFileName);
    FVersionInfo->SetAutoGetInfo(false);
}

void TFormAboutRules::FormCreate()
{
    Place();
}

void TFormAboutRules::FormShow()
{
    FVersionInfo->SetFileName(VersionApi::RunningProgramPath());
    FVersionInfo->GetFileInfo();
    FView.ShowVersionTexts(FVersionInfo->GetValue(Design::SoftwareNameValue),
        Design::VersionPrefix + FVersionInfo->GetValue(Design::VersionValue),
        FVersionInfo->GetValue(Design::CopyrightValue));
    Place();
}

void TFormAboutRules::Place()
{
    const TAboutTextSizes sizes = FView.FitTexts();
    FView.PlaceTexts(Design::PlaceTexts(
        sizes.LabelHeights, sizes.EmailWidth, sizes.EmailHeight, sizes.WebWidth, sizes.WebHeight));
}
