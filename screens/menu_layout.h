// Where the start menu's items stand: the cursor beside each label of
// img/start.bmp and the zone where the pointer selects it. The art generator
// paints the labels from the same table, so picture and game agree.
#ifndef ZELVO_SCREENS_MENU_LAYOUT_H
#define ZELVO_SCREENS_MENU_LAYOUT_H

// The items, by pstart.menuindex.
enum MenuItem { ITEM_NEW_GAME, ITEM_OPTIONS, ITEM_CREDITS, ITEM_QUIT, ITEM_COUNT };

// The cursor's top-left corner beside an item, and the item's pointer zone.
struct MenuRow {
    int cursorx, cursory;         // cursor's top-left corner, pixels
    int left, right, top, bottom; // pointer zone, inclusive, pixels
};

// The zones differ in width and do not overlap.
constexpr MenuRow MENU_ROWS[ITEM_COUNT] = {
    // cursor    zone x    zone y
    {250, 170, 251, 499, 171, 234}, // new game
    {250, 240, 251, 617, 266, 319}, // options
    {250, 310, 251, 579, 327, 379}, // credits
    {250, 380, 251, 579, 395, 439}, // quit
};

#endif
