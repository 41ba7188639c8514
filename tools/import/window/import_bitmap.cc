/*
 * Draws the program's picture at any size into a 24-bit bitmap, then turns its magenta background
 * transparent through a mask. The icon is the same picture at a square size.
 */
#include "tools/import/window/import_bitmap.h"

#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>

namespace velmora {

wxBitmap MakeImportBitmap(int width, int height) {
  wxBitmap bitmap(width, height, 24);
  {
    // The memory DC must let go of the bitmap before it is converted, which the end of this block
    // does.
    wxMemoryDC dc(bitmap);
    const wxColour background(255, 0, 255);  // made transparent below
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    // The drum: a body and its top, in the lower right.
    const int drumLeft = width * 4 / 16;
    const int drumWidth = width - drumLeft - 1;
    const int lidHeight = std::max(3, height / 4);
    const int drumTop = height * 5 / 15;
    dc.SetPen(wxPen(wxColour(40, 60, 110)));
    dc.SetBrush(wxBrush(wxColour(90, 130, 200)));
    // The body runs from the middle of the top ellipse to the bottom. The lighter top ellipse is
    // drawn last, over it.
    dc.DrawRectangle(drumLeft, drumTop + lidHeight / 2, drumWidth,
                     height - drumTop - lidHeight / 2 - 1);
    dc.DrawEllipse(drumLeft, height - lidHeight - 1, drumWidth, lidHeight);
    dc.SetBrush(wxBrush(wxColour(160, 190, 240)));
    dc.DrawEllipse(drumLeft, drumTop, drumWidth, lidHeight);
    // The arrow into it, from the upper left.
    dc.SetPen(wxPen(wxColour(20, 130, 40), std::max(1, width / 8)));
    const int tipX = drumLeft + drumWidth / 2;
    const int tipY = drumTop + lidHeight / 2;
    dc.DrawLine(1, 1, tipX, tipY);
    dc.DrawLine(tipX, tipY, tipX - width / 4, tipY);
    dc.DrawLine(tipX, tipY, tipX, tipY - height / 4);
  }
  wxImage image = bitmap.ConvertToImage();
  image.SetMaskColour(255, 0, 255);
  return wxBitmap(image);
}

wxIcon MakeImportIcon(int size) {
  wxIcon icon;
  icon.CopyFromBitmap(MakeImportBitmap(size, size));
  return icon;
}

}  // namespace velmora
