/*
 * Checks where a press of the Delete key goes, as a table over the view mode and three flags. In
 * mode 0 search wins over select, and select over editing; in mode 5 the key goes to the focus
 * even with search and select on.
 */
#include "app/DeleteKeyRoute.h"

#include <gtest/gtest.h>

TEST(DeleteKeyRouteTest, RecordsViewRoutesBySearchSelectAndEditInThatOrder)
{
    struct Case {
        int mode;
        bool search, select, editing;
        DeleteKeyRoute route;
    };
    using R = DeleteKeyRoute;
    const Case cases[] = {
        {0, false, false, false, R::CurrentItem},  {0, true, false, false, R::Search},
        {0, true, true, true, R::Search},          {0, false, true, false, R::CheckedRecords},
        {0, false, true, true, R::CheckedRecords}, {0, false, false, true, R::Focus},
        {4, false, false, false, R::Focus},        {5, true, true, false, R::Focus},
        {1, false, false, false, R::Focus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << c.search << c.select << c.editing);
        EXPECT_EQ(RouteDeleteKey(c.mode, c.search, c.select, c.editing), c.route);
    }
}
