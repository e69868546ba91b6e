#!/usr/bin/env python3
"""Record generator: one schema file (one record family) -> one C++ header/source pair.

Schema format (line based; "#" starts a comment; indentation marks class members):

    family   Finding                       # a name, used in messages only
    prefix   EF                            # class-name prefix, cut for the class constructor
    namespace http://www.ebay.com/marketplace/search/v1/services
    include  <xml-services/Other.h>        # extra include of the header (other families)

    class EFAmount simple                  # options: ": Base", "element=Name", "simple",
                                           #          "uppercase=yes|no" (else derived)
      @currencyId   text                   # "@" marks an XML attribute
      contents      double                 # simple content value
      Description   text  name=itemDescription   # a field named apart
      Item          EFSearchItem[]         # "[]" marks a list; the item type follows the same words
      DetailLevel   code:EBayDetailLevelCodeType[]   # code type: held as text
      CharityDomain int[]  noadder         # a list without an adder (set whole)
      declare bool hasError() const;       # a member of a hand-written extension

One header holds the family's classes; the source may be split into several
parts (--source a.cpp b.cpp ...) so that a large family compiles in parallel.

Field types: text, date, bool, int, long (64-bit views), uint64, float, double,
duration (seconds in a double view), bytes (QByteArray, Base64 in the XML; not
in lists), code:<Name> (text), or a record class name
(a generated class, of this family or of an included one; a schema type without
a class is a code type). An accessor whose name is a C++ keyword or a member of
the record base gets a trailing "_"; the field keeps its name in the table.

Names follow the record pattern: the first letter of the XML name lowered
("ItemID" -> itemID), lists append "s" also after "s" ("Errors" -> errorss),
"New..."/"Copy..." become "the" + XML name, numbers are held in "<name>Ref".
A record stores only the fields that are present (xml-services/
MVGeneratedObjectFields.h), each under its storage index: the field's row in
the class's table, the superclass's rows first. A class names its own fields'
indices in `Field` (`Field::itemID`) and counts all of them in kFieldCount;
hand-written members reach a field's storage through the record base's mv_
accessors with those indices.

Each field's entry in the generated table carries its XML name, its kind,
its list items' kind and type tag, and whether it is an attribute, so the
runtime takes them as written. The class hooks (special XML names, list item
types, attribute names, upper-casing) are emitted as well, for the callers
that ask for them; the generator checks that the table rules applied to those
hooks give exactly the XML names it writes.
"""

import argparse
import re
import sys

NUMBER_TYPES = {
    "bool": ("Bool", "bool"),
    "int": ("Int64", "qint64"),
    "long": ("Int64", "qint64"),
    "uint64": ("UInt64", "quint64"),
    "float": ("Float", "float"),
    "double": ("Double", "double"),
    "duration": ("Double", "double"),
}

# Kinds of single values: the C++ type and the record base's accessors.
VALUE_KINDS = {
    "Text": ("QString", "mv_text", "mv_setText"),
    "Date": ("QDateTime", "mv_date", "mv_setDate"),
    "Bytes": ("QByteArray", "mv_bytes", "mv_setBytes"),
}

CPP_RESERVED = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template
this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t
while xor xor_eq
classInfo staticClassInfo className description parsedProperties specialXMLNames preparsedMultiElementTypes
attributeNames uppercaseFirstCharacter hasSimpleContent elementName xmlNamespace requiredNumberElements
stringContents elements elementTypes multiElements multiElementsTypes attributeKeys attributeTypes
booleanElements isBooleanElement keyForElement elementIsMulti classnameForElement valueForKey setValueForKey
insertObject valueForString xmlRequest soapRequest requestWithXMLData requestWithSOAPData fieldStore
""".split())


class SchemaError(Exception):
    pass


class Field:
    def __init__(self, cls, xml, type_word, attribute, name, line, noadder=False):
        self.cls = cls
        self.xml = xml
        self.attribute = attribute
        self.line = line
        self.multi = type_word.endswith("[]")
        base = type_word[:-2] if self.multi else type_word
        self.code = None
        self.record = None
        self.scalar = None
        if base in ("text",):
            self.kind = "Text"
        elif base == "date":
            self.kind = "Date"
        elif base == "bytes":
            if self.multi:
                raise SchemaError(f"line {line}: lists of bytes are not supported")
            self.kind = "Bytes"
        elif base in NUMBER_TYPES:
            self.kind = "Number"
            self.scalar, self.ctype = NUMBER_TYPES[base]
        elif base.startswith("code:"):
            self.kind = "Text"
            self.code = base[5:]
        elif re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", base):
            self.kind = "Record"
            self.record = base
        else:
            raise SchemaError(f"line {line}: unknown type '{type_word}'")
        if self.multi:
            if self.kind == "Record":
                self.item_tag = self.record
            elif self.kind == "Number":
                self.item_tag = "NSNumber"
            elif self.code:
                self.item_tag = self.code
            elif self.kind == "Date":
                self.item_tag = "NSDate"
            else:
                self.item_tag = "NSString"
        if noadder and not self.multi:
            raise SchemaError(f"line {line}: noadder is for lists only")
        self.noadder = noadder
        self.name = name or self.default_name()
        if self.name.endswith("Ref") and len(self.name) >= 4:
            raise SchemaError(f"line {line}: only optional numbers may end in 'Ref' ({self.name})")
        if self.xml == "Description" and not name:
            raise SchemaError(f"line {line}: 'Description' needs a name=<context>Description")

    def default_name(self):
        x = self.xml
        if re.match(r"(New|Copy)[A-Z]", x):
            n = "the" + x
        else:
            n = x[0].lower() + x[1:]
        if self.multi:
            n += "s"
        return n

    @property
    def declared(self):  # the declared field name, as the table sees it
        return self.name + "Ref" if self.kind == "Number" and not self.multi else self.name

    @property
    def ident(self):  # the C++ accessor name
        return self.name + "_" if self.name in CPP_RESERVED else self.name


class Klass:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.base = None
        self.element = None
        self.simple = False
        self.uppercase = None
        self.fields = []
        self.declares = []


def parse_schema(path):
    fam = {"family": None, "prefix": "", "namespace": None, "includes": [], "classes": []}
    current = None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            stripped = line.strip()
            if stripped.startswith("declare "):
                if current is None:
                    raise SchemaError(f"line {n}: declare outside a class")
                current.declares.append(stripped[len("declare "):])
                continue
            stripped = stripped.split("#", 1)[0].strip()
            if not stripped:
                continue
            indented = line[0] in " \t"
            words = stripped.split()
            if not indented:
                key = words[0]
                if key in ("family", "prefix", "namespace"):
                    if len(words) != 2:
                        raise SchemaError(f"line {n}: {key} takes one value")
                    fam[key] = words[1]
                elif key == "include":
                    fam["includes"].append(" ".join(words[1:]))
                elif key == "class":
                    if len(words) < 2:
                        raise SchemaError(f"line {n}: class needs a name")
                    current = Klass(words[1], n)
                    rest = words[2:]
                    i = 0
                    while i < len(rest):
                        w = rest[i]
                        if w == ":":
                            current.base = rest[i + 1]
                            i += 2
                            continue
                        if w.startswith(":"):
                            current.base = w[1:]
                        elif w.startswith("element="):
                            current.element = w[8:]
                        elif w == "simple":
                            current.simple = True
                        elif w in ("uppercase=yes", "uppercase=no"):
                            current.uppercase = w.endswith("yes")
                        else:
                            raise SchemaError(f"line {n}: unknown class option '{w}'")
                        i += 1
                    fam["classes"].append(current)
                else:
                    raise SchemaError(f"line {n}: unknown directive '{key}'")
                continue
            if current is None:
                raise SchemaError(f"line {n}: field outside a class")
            if len(words) < 2:
                raise SchemaError(f"line {n}: a field needs an XML name and a type")
            xml = words[0]
            attribute = xml.startswith("@")
            if attribute:
                xml = xml[1:]
            name = None
            noadder = False
            for w in words[2:]:
                if w.startswith("name="):
                    name = w[5:]
                elif w == "noadder":
                    noadder = True
                else:
                    raise SchemaError(f"line {n}: unknown field option '{w}'")
            current.fields.append(Field(current, xml, words[1], attribute, name, n, noadder))
    if not fam["classes"]:
        raise SchemaError("no classes")
    return fam


def upper_first(s):
    return s[0].upper() + s[1:] if s and s[0].isascii() else s


def constructor_name(cls, prefix):
    n = cls.name[len(prefix):] if prefix and cls.name.startswith(prefix) else cls.name
    return n[0].lower() + n[1:]


def resolve(fam):
    """Works out each class's hooks and checks the names the runtime rules will give."""
    by_name = {c.name: c for c in fam["classes"]}
    seen = set()
    for c in fam["classes"]:
        if c.base and c.base in by_name and c.base not in seen:
            raise SchemaError(f"line {c.line}: base {c.base} must come before {c.name}")
        seen.add(c.name)
        xmls = set()
        names = set()
        for f in c.fields:
            if f.xml in xmls:
                raise SchemaError(f"line {f.line}: XML name {f.xml} twice in {c.name}")
            if f.name in names:
                raise SchemaError(f"line {f.line}: field {f.name} twice in {c.name}")
            xmls.add(f.xml)
            names.add(f.name)
        if constructor_name(c, fam["prefix"]) in {f.ident for f in c.fields}:
            raise SchemaError(f"line {c.line}: class constructor of {c.name} clashes with a field")
        singles = [f for f in c.fields if not f.multi]
        if c.uppercase is None and singles:
            c.uppercase = not all(f.xml[0].islower() for f in singles)
        # Effective upper-casing and merged special names, as the table build sees them.
        c.eff_upper = c.uppercase if c.uppercase is not None else (
            by_name[c.base].eff_upper if c.base in by_name else True)
        c.special = []
        for f in c.fields:
            rule = upper_first(f.name) if c.eff_upper else f.name
            if f.multi and rule.endswith("s"):
                rule = rule[:-1]
            if f.multi or rule != f.xml:
                c.special.append((f.name, f.xml))
        merged = dict(c.special)
        if c.base in by_name:
            merged.update(by_name[c.base].merged)
        c.merged = merged
        for f in c.fields:
            rule = upper_first(f.name) if c.eff_upper else f.name
            if f.multi and rule.endswith("s"):
                rule = rule[:-1]
            got = merged.get(f.name, rule)
            if got != f.xml:
                raise SchemaError(f"line {f.line}: field {f.name} of {c.name} would be read as {got}")
        c.preparsed = [(f.xml, f.item_tag) for f in c.fields if f.multi]
        c.attributes = [f.name for f in c.fields if f.attribute]


def adder_type(f):
    if f.kind == "Record":
        return f"const std::shared_ptr<{f.record}>&"
    if f.kind == "Number":
        return "const QVariant&"
    if f.kind == "Date":
        return "const QDateTime&"
    return "const QString&"


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit_header(fam, include_path):
    out = []
    w = out.append
    w("// Generated by tools/generate_records.py; edit the schema, not this file.")
    w("#pragma once")
    w("")
    w("#include <xml-services/MVGeneratedObject.h>")
    for inc in fam["includes"]:
        w(f"#include {inc}")
    w("")
    for c in fam["classes"]:
        w(f"class {c.name};")
    w("")
    for c in fam["classes"]:
        base = c.base or "MVGeneratedObject"
        w(f"class {c.name} : public {base}")
        w("{")
        w("public:")
        w(f"    {c.name}() = default;")
        w("    static const MVClassInfo& staticClassInfo();")
        w("    const MVClassInfo& classInfo() const override;")
        w(f"    static std::shared_ptr<{c.name}> {constructor_name(c, fam['prefix'])}();")
        w(f"    static std::shared_ptr<{c.name}> requestWithXMLData(const QByteArray& data, qv::Error* error = nullptr)")
        w(f"    {{ return mvRecordCast<{c.name}>(MVGeneratedObject::requestWithXMLData(staticClassInfo(), data, error)); }}")
        w(f"    static std::shared_ptr<{c.name}> requestWithSOAPData(const QByteArray& data, qv::Error* error = nullptr)")
        w(f"    {{ return mvRecordCast<{c.name}>(MVGeneratedObject::requestWithSOAPData(staticClassInfo(), data, error)); }}")
        # Storage indices: each field's row in the class's table, the
        # superclass's rows first. Accessors that are one call are inline;
        # the ones that name another record class (which may not be complete
        # here) are compiled once, in the family's source.
        w(f"    static constexpr std::uint16_t kFieldCount = {base}::kFieldCount + {len(c.fields)};")
        if c.fields:
            w("    struct Field")
            w("    {")
            w("        enum : std::uint16_t {")
            for n, f in enumerate(c.fields):
                w(f"            {f.ident}{f' = {base}::kFieldCount' if n == 0 else ''},")
            w("        };")
            w("    };")
        for f in c.fields:
            i = f.ident
            idx = f"Field::{i}"
            cap = upper_first(f.name)
            if f.multi:
                w(f"    const MVArrayPtr& {i}() const {{ return mv_list({idx}); }}")
                w(f"    void set{cap}(const MVArrayPtr& v) {{ mv_setList({idx}, v); }}")
                if not f.noadder:
                    w(f"    void add{upper_first(f.xml)}({adder_type(f)} v);")
            elif f.kind == "Number":
                w(f"    const QVariant& {f.name}Ref() const {{ return mv_number({idx}); }}")
                w(f"    void set{cap}Ref(const QVariant& v) {{ mv_setNumber({idx}, v); }}")
                w(f"    {f.ctype} {i}() const {{ return mv_{f.scalar.lower()}({idx}); }}")
                w(f"    void set{cap}({f.ctype} v) {{ mv_set{f.scalar}({idx}, v); }}")
            elif f.kind in VALUE_KINDS:
                ctype, getter, setter = VALUE_KINDS[f.kind]
                w(f"    const {ctype}& {i}() const {{ return {getter}({idx}); }}")
                w(f"    void set{cap}(const {ctype}& v) {{ {setter}({idx}, v); }}")
            else:
                w(f"    std::shared_ptr<{f.record}> {i}() const;")
                w(f"    void set{cap}(const std::shared_ptr<{f.record}>& v);")
        for d in c.declares:
            w(f"    {d}")
        w("};")
        w("")
    return "\n".join(out) + "\n"


def field_entry(f):
    """The field's row as the table takes it: names and kinds, as written."""
    e = [f".name = {cstr(f.name)}"]
    if f.kind == "Number" and not f.multi:
        e.append(f".refName = {cstr(f.declared)}")
    e.append(f".xmlName = {cstr(f.xml)}")
    if f.multi:
        e.append(".kind = MVFieldKind::List")
        e.append(f".itemKind = MVFieldKind::{f.kind}")
    else:
        e.append(f".kind = MVFieldKind::{f.kind}")
    if f.kind == "Number" and not f.multi:
        e.append(f".scalar = MVScalar::{f.scalar}")
    if f.attribute:
        e.append(".attribute = true")
    if f.multi:
        e.append(f".recordClass = {cstr(f.item_tag)}")
    elif f.kind == "Record":
        e.append(f".recordClass = {cstr(f.record)}")
    if f.kind == "Record":
        e.append(f".recordInfo = &{f.record}::staticClassInfo")
    return ", ".join(e)


def anchor_name(fam, include_path):
    return "mvRecordFamily_" + re.sub(r"[^A-Za-z0-9_]", "_", include_path)


def emit_source(fam, include_path, chunk, chunks):
    out = []
    w = out.append
    w("// Generated by tools/generate_records.py; edit the schema, not this file.")
    w(f"#include <{include_path}>")
    w("")
    ns = fam["namespace"]
    classes = fam["classes"]
    per = (len(classes) + chunks - 1) // chunks
    mine = classes[chunk * per:(chunk + 1) * per]
    for c in mine:
        w(f"const MVClassInfo& {c.name}::staticClassInfo()")
        w("{")
        spec = [f".name = {cstr(c.name)}"]
        if c.base:
            spec.append(f".superclass = &{c.base}::staticClassInfo")
        # One allocation per record, its first field block included, which
        # reading large answers needs (it costs some compile time per class;
        # large families use parts).
        spec.append(f".create = &mvMakeRecord<{c.name}>")
        if c.fields:
            # In storage-index order: the rows follow the declaration.
            w("    static const MVDeclaredField fields[] = {")
            for f in c.fields:
                w(f"        {{{field_entry(f)}}},")
            w("    };")
            spec.append(".fields = fields")
        if c.special:
            w("    static const MVNamePair special[] = {" +
              ", ".join(f"{{{cstr(k)}, {cstr(v)}}}" for k, v in c.special) + "};")
            spec.append(".specialXMLNames = special")
        if c.preparsed:
            w("    static const MVNamePair preparsed[] = {" +
              ", ".join(f"{{{cstr(k)}, {cstr(v)}}}" for k, v in c.preparsed) + "};")
            spec.append(".preparsedMultiElementTypes = preparsed")
        if c.attributes:
            w("    static const char* const attributes[] = {" + ", ".join(cstr(a) for a in c.attributes) + "};")
            spec.append(".attributeNames = attributes")
        if c.uppercase is not None:
            spec.append(".uppercaseFirstCharacter = MVTriState::" + ("Yes" if c.uppercase else "No"))
        if c.simple:
            spec.append(".hasSimpleContent = MVTriState::Yes")
        if c.element:
            spec.append(f".elementName = {cstr(c.element)}")
        if ns:
            spec.append(f".xmlNamespace = {cstr(ns)}")
        spec.append(".fieldCount = kFieldCount")
        w("    static const MVClassInfo info(MVClassSpec{")
        for s in spec:
            w(f"        {s},")
        w("    });")
        w("    return info;")
        w("}")
        w(f"const MVClassInfo& {c.name}::classInfo() const {{ return staticClassInfo(); }}")
        w(f"std::shared_ptr<{c.name}> {c.name}::{constructor_name(c, fam['prefix'])}() "
          f"{{ return std::static_pointer_cast<{c.name}>(staticClassInfo().create()); }}")
        n = c.name
        for f in c.fields:
            cap = upper_first(f.name)
            idx = f"Field::{f.ident}"
            if f.multi:
                item = "MVGeneratedObjectPtr(v)" if f.kind == "Record" else "QVariant(v)"
                if not f.noadder:
                    w(f"void {n}::add{upper_first(f.xml)}({adder_type(f)} v) {{ mv_append({idx}, {item}); }}")
            elif f.kind == "Record":
                w(f"std::shared_ptr<{f.record}> {n}::{f.ident}() const "
                  f"{{ return std::dynamic_pointer_cast<{f.record}>(mv_record({idx})); }}")
                w(f"void {n}::set{cap}(const std::shared_ptr<{f.record}>& v) {{ mv_setRecord({idx}, v); }}")
        w("")
    anchor = anchor_name(fam, include_path)
    if chunk == 0:
        # The whole family registers here; every other part refers to this
        # part, so linking any class of the family links all of them.
        w(f"void {anchor}() {{}}")
        w("namespace {")
        w("[[maybe_unused]] const bool registered = (MVGeneratedObject::registerClasses({")
        for c in classes:
            w(f"    &{c.name}::staticClassInfo,")
        w("}), true);")
        w("} // namespace")
    else:
        w(f"void {anchor}();")
        w("namespace {")
        w(f"[[maybe_unused]] __attribute__((used)) void (*const familyAnchor)() = &{anchor};")
        w("} // namespace")
    return "\n".join(out) + "\n"


def write_file(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("schema")
    ap.add_argument("--header", required=True)
    ap.add_argument("--source", required=True, nargs="+", help="one or more parts of the family's source")
    ap.add_argument("--include", required=True, help="include path of the header, e.g. xml-services/Finding.h")
    a = ap.parse_args()
    try:
        fam = parse_schema(a.schema)
        resolve(fam)
    except SchemaError as e:
        print(f"{a.schema}: {e}", file=sys.stderr)
        return 1
    write_file(a.header, emit_header(fam, a.include))
    for i, path in enumerate(a.source):
        write_file(path, emit_source(fam, a.include, i, len(a.source)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
