#include "framework/graphics/irect.h"

#include <gtest/gtest.h>

using iplug::igraphics::IRECT;
using iplug::igraphics::IRECTList;

TEST(IRECT, ContainsTheLeftAndTopEdgesButNotTheRightAndBottomOnes)
{
  const IRECT r(10, 20, 30, 40);
  struct Case {
    float x, y;
    bool inside;
  };
  const Case cases[] = {{10, 20, true},  {29.99f, 39.99f, true}, {30, 25, false},
                        {15, 40, false}, {9.99f, 25, false},     {20, 30, true}};
  for (const Case& c : cases)
    EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << c.x << ", " << c.y;
  EXPECT_FALSE(IRECT().Contains(0, 0)); // the all-zero rectangle holds nothing
  EXPECT_TRUE(IRECT().Empty());
  // Two neighbouring rectangles never both hold a point of their shared edge.
  EXPECT_NE(IRECT(0, 0, 10, 10).Contains(10, 5), IRECT(10, 0, 20, 10).Contains(10, 5));
}

TEST(IRECT, DerivedRectangles)
{
  const IRECT r(0, 0, 100, 50);
  EXPECT_EQ(r.W(), 100);
  EXPECT_EQ(r.MH(), 25);
  EXPECT_EQ(r.GetPadded(-5), IRECT(5, 5, 95, 45));
  EXPECT_EQ(r.GetShrunk(40), IRECT(40, 25, 60, 25)); // never past the centre
  // The IR toggle of the editor: 30 x 30 scaled by 0.6 about its centre.
  EXPECT_EQ(IRECT(60, 347, 90, 377).GetScaledAboutCentre(0.6f), IRECT(66, 353, 84, 371));
  EXPECT_EQ(r.GetFromBottom(10), IRECT(0, 40, 100, 50));
  EXPECT_EQ(r.GetReducedFromLeft(30), IRECT(30, 0, 100, 50));
  IRECT cut = r;
  EXPECT_EQ(cut.ReduceFromTop(20), IRECT(0, 0, 100, 20));
  EXPECT_EQ(cut, IRECT(0, 20, 100, 50));
  EXPECT_EQ(r.SubRectVertical(4, 3), IRECT(0, 37.5f, 100, 50));
  EXPECT_EQ(r.SubRectHorizontal(3, 2).R, 100); // the last slice ends exactly at the edge
  EXPECT_EQ(r.GetGridCell(1, 2, 2, 4), IRECT(50, 25, 75, 50));
  EXPECT_EQ(r.GetGridCell(6, 2, 4), IRECT(50, 25, 75, 50));
  EXPECT_EQ(r.GetCentredInside(20, 10), IRECT(40, 20, 60, 30));
  EXPECT_EQ(r.Intersect(IRECT(90, 40, 120, 60)), IRECT(90, 40, 100, 50));
  EXPECT_TRUE(r.Intersect(IRECT(100, 0, 120, 60)).Empty()); // touching edges share no area
  EXPECT_EQ(IRECT().Union(r), r);
  EXPECT_EQ(IRECT(0.2f, 0.7f, 10.1f, 10.6f).GetPixelAligned(2.0f), IRECT(0, 0.5f, 10.5f, 11.0f));
}

TEST(IRECTList, MergesOverlapsKeepsDistantRectanglesApartAndCollapsesPastItsLimit)
{
  IRECTList list;
  list.Add(IRECT(0, 0, 10, 10));
  list.Add(IRECT(100, 0, 110, 10));
  EXPECT_EQ(list.Size(), 2u);
  list.Add(IRECT(5, 5, 105, 6)); // touches both: one rectangle
  ASSERT_EQ(list.Size(), 1u);
  EXPECT_EQ(list.Get(0), IRECT(0, 0, 110, 10));
  list.Add(IRECT(5, 5, 5, 50)); // no area: ignored
  EXPECT_EQ(list.Size(), 1u);
  list.Clear();
  for (int i = 0; i < 20; ++i)
    list.Add(IRECT(i * 20.0f, 0, i * 20.0f + 10, 10));
  EXPECT_LE(list.Size(), IRECTList::kMaxRects);
  EXPECT_EQ(list.Bounds(), IRECT(0, 0, 390, 10));
  EXPECT_TRUE(list.Intersects(IRECT(385, 5, 386, 6)));
}
