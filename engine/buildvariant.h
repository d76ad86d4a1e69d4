#pragma once
// Which of the engine's two builds is being compiled, and the names that
// differ between them. kvpane runs inside the virtual machine's process;
// kvpanex (KV_SECOND_BUILD) is loaded by hosts without it. Code that
// differs tests kSecondBuild with `if constexpr`, so both forms compile in
// both builds.

namespace kvengine {

#if defined(KV_SECOND_BUILD) && KV_SECOND_BUILD
inline constexpr bool kSecondBuild = true;
#else
inline constexpr bool kSecondBuild = false;
#endif

// The window classes of the report control, its list box and its static text.
inline constexpr const char16_t* kReportClass = kSecondBuild ? u"kvrpnet120" : u"kvrp120";
inline constexpr const char16_t* kListBoxClass = kSecondBuild ? u"kvrplbnet120" : u"kvrplb120";
inline constexpr const char16_t* kStaticClass = kSecondBuild ? u"kvrpstnet120" : u"kvrpst120";
// The rich-text library that the rich-text window loads.
inline constexpr const char16_t* kRichTextLibrary = kSecondBuild ? u"kvrtn120.dll" : u"kvrichtext.dll";

}  // namespace kvengine
