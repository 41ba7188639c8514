// The program's picture, drawn rather than shipped: a database drum with an
// arrow pouring into it. The toolbar button and the icons use it.
#ifndef VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_BITMAP_H_
#define VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_BITMAP_H_

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace velmora {

wxBitmap MakeImportBitmap(int width, int height);
wxIcon MakeImportIcon(int size);

}  // namespace velmora

#endif  // VELMORA_TOOLS_IMPORT_WINDOW_IMPORT_BITMAP_H_
