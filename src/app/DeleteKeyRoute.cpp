/*
 * Picks the Delete key's target by first match: search wins over select mode, and select mode over
 * editing.
 */
#include "app/DeleteKeyRoute.h"

DeleteKeyRoute RouteDeleteKey(int mode, bool searchActive, bool selectMode, bool editing)
{
    if (mode != 0)
        return DeleteKeyRoute::Focus;
    if (searchActive)
        return DeleteKeyRoute::Search;
    if (selectMode)
        return DeleteKeyRoute::CheckedRecords;
    if (editing)
        return DeleteKeyRoute::Focus;
    return DeleteKeyRoute::CurrentItem;
}
