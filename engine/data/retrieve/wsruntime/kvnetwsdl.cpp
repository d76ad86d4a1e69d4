// The proxy-generation library: reads a service description and writes the
// proxy that the web-service runtime's definitions come from (kvnetwsdl.h).
// Descriptions in the document form are read: the service's first SOAP
// address, the operations of its port types with the SOAP actions of its
// bindings, and the schema's elements and complex types, an array being a
// type of one repeated element or a repeated element.
#include "engine/data/retrieve/wsruntime/kvnetwsdl.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/retrieve/wsruntime/wsnet.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

// Turns a WSDL document into flat text that other code can read without XML. A caller runs init,
// then sets the location, which fetches and parses the description at once into the global state
// g; the getters and the generator afterwards only read that state. Text is UTF-8 inside and
// UTF-16 at the exported functions, where failures return 1 and leave their text for
// wsnet_getLastError. There is one state and no lock, so a new location replaces the methods and
// structures of the one before.
#define KVWSDL_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kFetchTimeoutMs = 30000;

// An element of the request starts with an empty dir; load() changes it to "inout" when the
// response has an element of the same name.
struct Param {
  std::string name, type;  // type: a type name, "T[]" for an array
  std::string dir;         // "", "inout" or "out"
};

// The definition is finished text, built once by load(), so later changes to params would not show
// in it.
struct Method {
  std::string name, action, definition;
  std::vector<Param> params;
  std::vector<std::string> structures;  // those it uses, by name
};

// The service name has a default because structure types are written as "Service.Name" even when
// the description has no service element. The loaded flag is set only at the end of a successful
// load().
struct State {
  std::string directory, location, dllName, error;
  std::string service = "Service", targetNs, address;
  std::vector<Method> methods;
  std::map<std::string, std::string> structures;  // name: "T1 f1,T2 f2"
  std::vector<std::string> structureOrder;
  bool loaded = false;
};

State g;

std::int32_t fail(const std::string& text) {
  g.error = text;
  return 1;
}

std::string utf8(const char16_t* text) { return text ? kvp::text::to_utf8(text) : std::string(); }

// Returns the length in UTF-16 units without the terminator, though the terminator is written, so
// a buffer needs one unit more than the result. A null buffer only measures. The count is taken
// after the conversion, as "é" is two bytes in UTF-8 but one unit here.
std::int32_t give(const std::string& text, char16_t* buffer) {
  const std::u16string wide = kvp::text::from_utf8(text);
  if (buffer) std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return static_cast<std::int32_t>(wide.size());
}

// A path in Windows form ("C:\\dir", "\\dir") as the host's; others as they are.
std::string host_of(const std::string& path) {
  // A path with neither a backslash nor a colon in second place, such as "/srv/a.wsdl", skips the
  // conversion. One that cannot be converted comes back unchanged.
  if (path.find('\\') == std::string::npos && !(path.size() > 1 && path[1] == ':')) return path;
  const std::optional<std::string> host = kvp::file::host_path(kvp::text::from_utf8(path));
  return host ? *host : path;
}

// Cuts the prefix, "tns:Order" to "Order", without resolving it, so equal names from two
// namespaces count as one.
std::string local(const std::string& qname) {
  const std::size_t colon = qname.find(':');
  return colon == std::string::npos ? qname : qname.substr(colon + 1);
}

// libxml2 returns an allocated copy, freed here once it is in the string. A missing attribute and
// a null node both give an empty string, which lets load() ask for the message of an input or
// output that is absent.
std::string prop(const xmlNode* n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return out;
}

// libxml2 keeps the prefix apart from the name, so "wsdl:types" and "types" both match; the
// namespace is not looked at.
bool is(const xmlNode* n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

// Direct children only, in document order. A null node gives an empty list, so calls can be nested
// without checks between them.
std::vector<const xmlNode*> kids(const xmlNode* n, const char* name) {
  std::vector<const xmlNode*> out;
  for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
    if (is(c, name)) out.push_back(c);
  return out;
}

const xmlNode* kid(const xmlNode* n, const char* name) {
  const std::vector<const xmlNode*> all = kids(n, name);
  return all.empty() ? nullptr : all[0];
}

// Every descendant element of the name.
void find_all(const xmlNode* n, const char* name, std::vector<const xmlNode*>* out) {
  for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
    if (is(c, name)) out->push_back(c);
    // Descends into matching nodes too, and adds a node before its descendants, so the first
    // result is the first in the document.
    find_all(c, name, out);
  }
}

// The nodes belong to the parsed document and must not be used after xmlFreeDoc. When two schemas
// define the same name, the later one replaces the earlier.
struct Schema {
  std::map<std::string, const xmlNode*> elements, types;  // top level, by name
};

// The sequence of an element's or a type's complex type.
std::vector<const xmlNode*> sequence_of(const xmlNode* typeOrElement) {
  // Accepts a named type itself or an element with its type written inline. An element that only
  // refers to a type by attribute has no such child and gives an empty list.
  const xmlNode* complex = is(typeOrElement, "complexType") ? typeOrElement : kid(typeOrElement, "complexType");
  const xmlNode* sequence = kid(complex, "sequence");
  if (!sequence) sequence = kid(complex, "all");
  return kids(sequence, "element");
}

// Declared ahead because the two type functions call each other: a structure needs its fields'
// types, and a field may be a structure.
std::string type_of_element(const Schema& s, const xmlNode* element);

// A named complex type: an array when it is one repeated element, else a
// structure (entered with its fields).
std::string type_of_complex(const Schema& s, const std::string& name) {
  const auto found = s.types.find(name);
  if (found == s.types.end()) return {};
  const std::vector<const xmlNode*> fields = sequence_of(found->second);
  if (fields.size() == 1 && prop(fields[0], "maxOccurs") == "unbounded") {
    std::string inner = type_of_element(s, fields[0]);
    // The repeated element already comes back as "T[]"; the brackets are cut and added once, so
    // the array type is "T[]" and not "T[][]".
    if (inner.size() > 2 && inner.compare(inner.size() - 2, 2, "[]") == 0) inner.resize(inner.size() - 2);
    return inner + "[]";
  }
  // Each structure is worked out once, however many operations use it, which also keeps
  // structureOrder free of duplicates.
  if (!g.structures.count(name)) {
    g.structures[name] = "";  // entered first: a type that holds itself stops here
    std::string list;
    for (const xmlNode* f : fields) {
      const std::string fieldType = type_of_element(s, f);
      if (fieldType.empty() || fieldType.find('[') != std::string::npos) continue;  // not a column's type
      if (!list.empty()) list += ",";
      list += fieldType + " " + prop(f, "name");
    }
    g.structures[name] = list;
    // Added after its fields, so an inner structure comes before its holder: an Order with an
    // Address field gives Address, then Order.
    g.structureOrder.push_back(name);
  }
  return g.service + "." + name;
}

std::string type_of_element(const Schema& s, const xmlNode* element) {
  const bool repeated = prop(element, "maxOccurs") == "unbounded";
  std::string type;
  const std::string named = prop(element, "type");
  if (!named.empty()) {
    // The schema's simple types are tried first; only a name unknown there is looked up among the
    // complex types. If neither knows it, the type stays empty.
    type = std::string(kvws::type_of_schema(local(named)));
    if (type.empty()) type = type_of_complex(s, local(named));
  }
  if (type.empty() || !repeated) return type;
  // A repeated element whose type is already an array keeps a single pair of brackets.
  return type.find('[') == std::string::npos ? type + "[]" : type;
}

// Leaves the method tag open: load() appends the return value, the structures and the closing tag.
std::string definition_of(const Method& m) {
  std::string d =
      "<method name='" + m.name + "' ns='" + g.targetNs + "' action='" + m.action + "' url='" + g.address + "'>";
  for (const Param& p : m.params) {
    const bool array = p.type.find("[]") != std::string::npos;
    d += "<param name='" + p.name + "' type='" + p.type + "'" + (array ? " ArrayDim='1'" : "") +
         (p.dir.empty() ? "" : " dir='" + p.dir + "'") + ">";
  }
  return d;
}

// Reads the description at the location.
bool load(const std::string& location) {
  // Cleared before the fetch, so after a failed load the method and structure counts are 0 and the
  // generator refuses to write.
  g.methods.clear();
  g.structures.clear();
  g.structureOrder.clear();
  g.loaded = false;
  std::string text;
  if (!kvws::read_location(location, kFetchTimeoutMs, &text, &g.error)) return false;
  // Parsing must not reach the network, and libxml2 prints no messages; a malformed text shows up
  // only as a null document.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "service.wsdl", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
  // Catches an unparsable text as well as XML of another kind, since is() is false for a null
  // root.
  if (!is(root, "definitions")) {
    if (doc) xmlFreeDoc(doc);
    g.error = "Not a service description: " + location;
    return false;
  }
  g.targetNs = prop(root, "targetNamespace");
  Schema s;
  for (const xmlNode* schema : kids(kid(root, "types"), "schema")) {
    for (const xmlNode* e : kids(schema, "element")) s.elements[prop(e, "name")] = e;
    for (const xmlNode* t : kids(schema, "complexType")) s.types[prop(t, "name")] = t;
  }
  // Must come before the operations are read: type_of_complex() puts the service name into each
  // structure type, and definition_of() writes the address.
  if (const xmlNode* service = kid(root, "service")) {
    g.service = prop(service, "name");
    std::vector<const xmlNode*> addresses;
    find_all(service, "address", &addresses);
    if (!addresses.empty()) g.address = prop(addresses[0], "location");
  }
  std::map<std::string, std::string> actions;
  // The first binding that lists an operation decides its action, so with two bindings for "Add"
  // the second is ignored.
  for (const xmlNode* b : kids(root, "binding"))
    for (const xmlNode* op : kids(b, "operation"))
      if (const xmlNode* soap = kid(op, "operation"); soap && !actions.count(prop(op, "name")))
        actions[prop(op, "name")] = prop(soap, "soapAction");
  std::map<std::string, std::string> messageElement;  // message name: its part's element
  for (const xmlNode* m : kids(root, "message"))
    if (const xmlNode* part = kid(m, "part")) messageElement[prop(m, "name")] = local(prop(part, "element"));
  // Operations are taken from the first port type only.
  const xmlNode* portType = kid(root, "portType");
  for (const xmlNode* op : kids(portType, "operation")) {
    Method m;
    m.name = prop(op, "name");
    // Without a bound action, the namespace and the name are joined with nothing between them:
    // "urn:calc/" and "Add" give "urn:calc/Add".
    m.action = actions.count(m.name) ? actions[m.name] : g.targetNs + m.name;
    // A message that is absent or has no element yields an empty name, so the operation normally
    // ends up with no parameters on that side.
    const std::string in = messageElement[local(prop(kid(op, "input"), "message"))];
    const std::string out = messageElement[local(prop(kid(op, "output"), "message"))];
    const auto inputs = s.elements.count(in) ? sequence_of(s.elements[in]) : std::vector<const xmlNode*>{};
    const auto outputs = s.elements.count(out) ? sequence_of(s.elements[out]) : std::vector<const xmlNode*>{};
    for (const xmlNode* e : inputs) m.params.push_back({prop(e, "name"), type_of_element(s, e), ""});
    std::string def;
    // Sorts the response's elements. With inputs a, b and outputs r, b, c, r becomes the return
    // value, b turns "inout" and c is added as "out". If the first output is also an input there
    // is no return value, and later new names are still "out".
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const std::string name = prop(outputs[i], "name");
      bool input = false;
      for (Param& p : m.params)
        if (p.name == name) p.dir = "inout", input = true;
      if (i == 0 && !input) {
        const std::string type = type_of_element(s, outputs[i]);
        def = "<return name='" + name + "' type='" + type + "'" +
              (type.find("[]") != std::string::npos ? " ArrayDim='1'" : "") + ">";
      } else if (!input) {
        m.params.push_back({name, type_of_element(s, outputs[i]), "out"});
      }
    }
    // Built only now, because the loop above may still change a parameter's direction or add one.
    m.definition = definition_of(m) + def;
    // The dot before and the quote after the name make the match exact: "Order" is not found in
    // ".OrderLine'".
    for (const std::string& name : g.structureOrder)
      if (m.definition.find("." + name + "'") != std::string::npos ||
          m.definition.find("." + name + "[]'") != std::string::npos)
        m.structures.push_back(name);
    // A structure's fields may be structures' names themselves: listed too.
    for (const std::string& name : m.structures)
      m.definition += "<struct name='" + name + "' fields='" + g.structures[name] + "'>";
    m.definition += "</method>";
    g.methods.push_back(std::move(m));
  }
  // From here on the nodes held in the schema maps are invalid; everything kept in g is a copied
  // string.
  xmlFreeDoc(doc);
  if (g.methods.empty()) {
    g.error = "The service description names no operation: " + location;
    return false;
  }
  g.loaded = true;
  return true;
}

// Null for an index out of range, which the getters turn into empty text or 0. The pointer holds
// only until the next load, init or uninit.
const Method* method_at(std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < g.methods.size() ? &g.methods[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

}  // namespace

// Discards everything from an earlier use, the last error included, so it has to come before the
// location is set.
KVWSDL_API std::int32_t wsnet_init(const char16_t* directory) {
  g = State{};
  g.directory = host_of(utf8(directory));
  return 0;
}

KVWSDL_API void wsnet_uninit() { g = State{}; }

KVWSDL_API std::int32_t wsnet_setWSDLLocation(const char16_t* wsdl) {
  g.location = utf8(wsdl);
  // A colon at index 1 is a drive letter, as in "C:\\a.wsdl"; one further on, as in "http:", marks
  // a URL, which must not be converted as a path. The location is kept as given, even when loading
  // fails.
  const bool url = g.location.find(':') != std::string::npos && g.location.find(':') > 1;
  return load(url ? g.location : host_of(g.location)) ? 0 : 1;
}

KVWSDL_API std::int32_t wsnet_getWSDLLocation(char16_t* buffer) { return give(g.location, buffer); }

// Writes DIRECTORY/ASSEMBLY.wsproxy.
KVWSDL_API std::int32_t wsnet_GenerateCSCode(const char16_t* assembly, std::int32_t) {
  // After a failed load this repeats the reason for that failure instead of a general message.
  if (!g.loaded) return fail(g.error.empty() ? "No service description is loaded" : g.error);
  const std::string name = utf8(assembly);
  // The name must be a bare file name, so that the file lands in the chosen directory.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return fail("Not an assembly name: " + name);
  const std::string path = (g.directory.empty() ? std::string(".") : g.directory) + "/" + name + ".wsproxy";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // Line-based text: four lines on the service, then for each method its name, its definition and
  // its structures. An existing file of that name is replaced.
  out << "proxy " << g.service << "\nwsdl " << g.location << "\nendpoint " << g.address << "\nnamespace " << g.targetNs
      << "\n";
  for (const Method& m : g.methods) {
    out << "method " << m.name << "\ndefinition " << m.definition << "\n";
    for (const std::string& s : m.structures) out << "structure " << s << "(" << g.structures[s] << "\n";
  }
  // Closed before the check, since buffered text may fail only when it is flushed; the same check
  // also catches a file that could not be opened.
  out.close();
  if (!out) return fail("Cannot write " + path);
  return 0;
}

KVWSDL_API std::int32_t wsnet_getLastError(char16_t* buffer) { return give(g.error, buffer); }
// Only stored and given back by wsnet_getDllManagedName; the generated file does not use it.
KVWSDL_API std::int32_t wsnet_setDllName(const char16_t* name) {
  g.dllName = utf8(name);
  return 0;
}
KVWSDL_API std::int32_t wsnet_getDllManagedName(char16_t* buffer) { return give(g.dllName, buffer); }
// A description counts as one proxy, so 0 is the only index that has a name.
KVWSDL_API std::int32_t wsnet_GetProxyCount() { return g.loaded ? 1 : 0; }
KVWSDL_API std::int32_t wsnet_GetProxyName(std::int32_t index, char16_t* buffer) {
  return give(index == 0 && g.loaded ? g.service : std::string(), buffer);
}
KVWSDL_API std::int32_t wsnet_GetMethodCount() { return static_cast<std::int32_t>(g.methods.size()); }
KVWSDL_API std::int32_t wsnet_GetMethodName(std::int32_t index, char16_t* buffer) {
  const Method* m = method_at(index);
  return give(m ? m->name : std::string(), buffer);
}
KVWSDL_API std::int32_t wsnet_GetMethodDefinitionCount() { return wsnet_GetMethodCount(); }
KVWSDL_API std::int32_t wsnet_GetMethodDefinition(std::int32_t index, char16_t* buffer) {
  const Method* m = method_at(index);
  return give(m ? m->definition : std::string(), buffer);
}
// Counts the structures of all methods together; one that no operation reaches is not entered.
KVWSDL_API std::int32_t wsnet_GetMethodStructureDefinitionCount() {
  return static_cast<std::int32_t>(g.structureOrder.size());
}
// "Name(T1 f1,T2 f2": the form of a web-service record's structure text.
KVWSDL_API std::int32_t wsnet_GetMethodStructureDefinition(std::int32_t index, char16_t* buffer) {
  if (index < 0 || static_cast<std::size_t>(index) >= g.structureOrder.size()) return give({}, buffer);
  const std::string& name = g.structureOrder[static_cast<std::size_t>(index)];
  return give(name + "(" + g.structures[name], buffer);
}
// Counts inputs, "inout" and "out" parameters. The return value is not among them and appears only
// in the definition.
KVWSDL_API std::int32_t wsnet_GetParameterCount(std::int32_t method) {
  const Method* m = method_at(method);
  return m ? static_cast<std::int32_t>(m->params.size()) : 0;
}
KVWSDL_API std::int32_t wsnet_GetParameterName(std::int32_t method, std::int32_t index, char16_t* buffer) {
  const Method* m = method_at(method);
  const bool in = m && index >= 0 && static_cast<std::size_t>(index) < m->params.size();
  return give(in ? m->params[static_cast<std::size_t>(index)].name : std::string(), buffer);
}
// 1 for the name of a service, 2 for a structure, 0 otherwise.
KVWSDL_API std::int32_t wsnet_IsProxyOrStruct(const char16_t* name) {
  const std::string n = utf8(name);
  if (g.loaded && n == g.service) return 1;
  // Structures are known by their bare name: "Order" gives 2, while "Service.Order" gives 0.
  return g.structures.count(n) ? 2 : 0;
}
