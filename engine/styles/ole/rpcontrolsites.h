#pragma once
// The control sites of the presentation layer: the OLE objects of blob
// columns through the OLE container (rpOleLayer) and the live ink-picture
// controls of each report (rpInkPictures). The library's entry installs
// them with rpSetControlSites.
class RPControlSites;

RPControlSites& rpPresentationControlSites();
void rpInstallControlSites();
