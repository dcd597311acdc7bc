// SPDX-License-Identifier: MIT
// The About box's rules with a recording view, and where its texts go.
#include "core/VersionApi.h"
#include "window/FormAboutRules.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace Design = FormAboutDesign;

struct TPlacesCase
{
    const char* Name;
    int LabelHeights[3];
    int EmailWidth, EmailHeight, WebWidth, WebHeight;
    int LabelTops[3];
    int EmailTop, WebTop, CreditsTop;
};

void PrintTo(const TPlacesCase& c, std::ostream* out)
{
    *out << c.Name;
}

class PlaceTextsTest : public testing::TestWithParam<TPlacesCase>
{
};

TEST_P(PlaceTextsTest, RowsFollowTheTextsHeightsAndTheLinksShareARowWhileBothFit)
{
    const TPlacesCase& c = GetParam();
    const Design::TTextPlaces places
        = Design::PlaceTexts(c.LabelHeights, c.EmailWidth, c.EmailHeight, c.WebWidth, c.WebHeight);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(places.LabelTops[i], c.LabelTops[i]) << "label " << i;
    EXPECT_EQ(places.EmailTop, c.EmailTop);
    EXPECT_EQ(places.WebTop, c.WebTop);
    EXPECT_EQ(places.CreditsTop, c.CreditsTop);
    // The credits always end where the design has them.
    EXPECT_EQ(places.CreditsTop + places.CreditsHeight, Design::CreditsBottom);
}

INSTANTIATE_TEST_SUITE_P(Texts, PlaceTextsTest,
    testing::Values(
        // The design's own sizes: its places.
        TPlacesCase { "AsDesigned", { 13, 13, 13 }, 109, 13, 94, 13, { 10, 25, 40 }, 55, 55, 75 },
        // Links that together pass the column's width: the web link takes a row of its own.
        TPlacesCase {
            "LinksTooWide", { 13, 13, 13 }, 150, 13, 100, 13, { 10, 25, 40 }, 55, 70, 90 },
        // A tall label and tall links push what follows down; short ones keep the pitch.
        TPlacesCase { "TallTexts", { 20, 8, 13 }, 109, 24, 94, 24, { 10, 30, 45 }, 60, 60, 86 }),
    [](const testing::TestParamInfo<TPlacesCase>& info) { return std::string(info.param.Name); });

class TRecordingAboutView final : public TFormAboutView
{
public:
    std::vector<std::string> Texts;
    TAboutTextSizes Sizes { { 13, 13, 13 }, 109, 13, 94, 13 };
    std::vector<Design::TTextPlaces> Placed;

    void ShowVersionTexts(const std::string& softwareName, const std::string& version,
        const std::string& copyright) override
    {
        Texts = { softwareName, version, copyright };
    }
    TAboutTextSizes FitTexts() override { return Sizes; }
    void PlaceTexts(const Design::TTextPlaces& places) override { Placed.push_back(places); }
};

TEST(FormAboutRulesTest, ItReadsTheDesignFileOnceAtCreationAndTheRunningProgramAtEachShowing)
{
    TRecordingAboutView view;
    TFormAboutRules rules(view);
    EXPECT_EQ(rules.VersionInfo().FileName(), Design::DesignTimeFileName);
    EXPECT_FALSE(rules.VersionInfo().AutoGetInfo());
    rules.FormCreate();
    ASSERT_EQ(view.Placed.size(), 1u);
    EXPECT_EQ(view.Placed[0].WebTop, 55);
    EXPECT_TRUE(view.Texts.empty());

    // This test program carries no version resource: every text says so, and nothing is raised.
    view.Sizes.LabelHeights[0] = 20;
    rules.FormShow();
    EXPECT_EQ(rules.VersionInfo().FileName(), VersionApi::RunningProgramPath());
    EXPECT_EQ(view.Texts,
        (std::vector<std::string> { "No such VersionInfo",
            std::string(Design::VersionPrefix) + "No such VersionInfo", "No such VersionInfo" }));
    // Placed again for the texts' new sizes.
    ASSERT_EQ(view.Placed.size(), 2u);
    EXPECT_EQ(view.Placed[1].LabelTops[1], 30);
}

} // namespace
