#pragma once

#include "packages/ComponentProduct.h"

#include <QString>

// Everything of a product that the search looks through, folded by foldedForSearch: its name,
// description and category, and the name and variant label of each of its components, as the dock
// shows them. The texts are parted by line breaks, so that no word runs on into the next text.
QString productSearchText(const ComponentProduct &product);
