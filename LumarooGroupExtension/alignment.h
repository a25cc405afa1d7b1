#pragma once

#include <QString>

// Where a caption sits within the photo's frame. The four corners come from position
// codes; `center` is used by the medium view only.
enum class Alignment { bottomLeading, bottomTrailing, topLeading, topTrailing, center };

// "bottomLeading", "bottomTrailing", "topLeading", "topTrailing", "center".
QString alignmentName(Alignment alignment);
