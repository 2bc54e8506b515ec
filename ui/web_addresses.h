// The web pages the editor opens [any thread; constants].
#pragma once

// The Donate button of the donation dialog.
inline constexpr const char* kDonatePageURL = "https://kestrane.example/donate";
// The Get buttons of both file browsers.
inline constexpr const char* kDownloadPageURL = "https://kestrane.example/downloads";
// The about box's "Based on CorvalisPlugin" link.
inline constexpr const char* kBaseProjectRepositoryURL = "https://corvalisplugin.example/source";
// The about box's link to the maker's site, and the text it shows.
inline constexpr const char* kMakerSiteURL = "https://tollmere.example";
inline constexpr const char* kMakerSiteText = "tollmere.example";
