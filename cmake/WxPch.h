// The wxWidgets headers that window code shares, compiled once.
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/string.h>
#include <wx/window.h>
