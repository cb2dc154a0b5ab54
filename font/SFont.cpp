// SFont: proportional bitmap fonts cut from one picture.
#include "font/SFont.h"

// Placeholder until the font module is written: no font can be made.
SFont_Face *SFont_InitFont(SDL_Surface *surface) {
    if (surface != nullptr) {
        SDL_FreeSurface(surface);
    }
    return nullptr;
}

void SFont_Write(SDL_Surface *, SFont_Face *, int, int, const char *) {}
int SFont_MeasureText(SFont_Face *, const char *) { return 0; }
int SFont_LineHeight(SFont_Face *face) { return face->sheet->h - 1; }
void SFont_WriteCentred(SDL_Surface *, SFont_Face *, int, const char *) {}
void SFont_FreeFont(SFont_Face *face) {
    SDL_FreeSurface(face->sheet);
    delete face;
}
