#!/usr/bin/env python3
"""Seller REST generator: model and endpoint schema files -> C++ models and operation classes.

Model files (".models"; "#" starts a comment; indentation marks fields):

    prefix ERAC                         # the client; its header is <seller-rest/framework/ERAC.h>

    model ERACFulfillmentPolicy
      categoryTypes   ERACCategoryType[]        # array of a model
      _description    text  json=description    # a field whose JSON key differs from its name
      freightShipping bool                      # a number that carries a JSON Boolean
      handlingTime    ERACTimeDuration          # a nested model
      brands          array                     # a plain array, elements as decoded
      total           number

Kinds: text, number, bool (a number holding true or false), array, a model class
name, a model class name followed by "[]". Every field is optional.

Endpoint files (".endpoints"):

    prefix ERAC

    api ERACFulfillmentPolicyApi
      op getFulfillmentPolicyByNameWithMarketplaceId:name:completionHandler:
        GET /fulfillment_policy/get_by_policy_name
        query marketplace_id marketplaceId      # wire name, argument
        query name name
        required marketplaceId name             # checked in this order
        result ERACFulfillmentPolicy*           # or NSObject*; none: error-only handler
        accept application/json                 # the Accept list (none: empty)
        content application/json                # the Content-Type list (none: empty)

Further parameter lines: "path <placeholder> <argument>", "header <name>
<argument>", "body <argument> <model class>". The arguments are the
selector's: the first one named by the part of its first keyword after the
last "With", the others by the keywords, up to "completionHandler". Every
argument has one parameter line; query parameters are sent in the order of
their lines, each only when its argument is present.

Modes:
    generate_rest.py models    FILE --header H --source S --include I [--uses F=I ...]
    generate_rest.py endpoints FILE --header H --source S --include I [--uses F=I ...]
    generate_rest.py registry  --prefix PFX --source S [--uses F=I ...]
--uses names the other model files (with their headers' include paths) whose
classes FILE refers to; the registry lists every class of the prefix in them.
--prefix-header PFX=include replaces a prefix's header (a prefix of the tests).
"""

import argparse
import re
import sys

KINDS = ("text", "number", "bool", "array")

CPP_RESERVED = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template
this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t
while xor xor_eq
className toDictionary description classNamed createModel construct keyMap propertyIsOptional fromJson
fromJsonAt toJson read staticClassName
""".split())

METHODS = ("GET", "POST", "PUT", "DELETE")


class SchemaError(Exception):
    pass


def fail(path, line, message):
    raise SchemaError(f"{path}:{line}: {message}")


def strip_comment(text):
    return text.split("#", 1)[0].rstrip()


def upper_first(name):
    return name[:1].upper() + name[1:]


def lower_first(name):
    return name[:1].lower() + name[1:]


def cpp_string(text):
    return 'QStringLiteral("' + text.replace("\\", "\\\\").replace('"', '\\"') + '")'


# ---- models ------------------------------------------------------------------


class Field:
    def __init__(self, name, kind, json_key, line):
        self.name = name
        self.kind = kind          # text number bool array model models
        self.model = None         # class name for model kinds
        self.json = json_key
        self.line = line

    @property
    def member(self):
        return "m_" + self.name.lstrip("_")

    @property
    def setter(self):
        return "set" + upper_first(self.name)

    def cpp_type(self):
        if self.kind == "text":
            return "std::optional<QString>"
        if self.kind in ("number", "bool"):
            return "std::optional<qv::rest::Number>"
        if self.kind == "array":
            return "std::optional<QJsonArray>"
        if self.kind == "model":
            return f"std::optional<{self.model}>"
        return f"std::optional<QList<{self.model}>>"


class Model:
    def __init__(self, name, line, path):
        self.name = name
        self.line = line
        self.path = path
        self.fields = []


class ModelFile:
    def __init__(self, path):
        self.path = path
        self.prefix = None
        self.models = []


def parse_models(path):
    mf = ModelFile(path)
    current = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, raw in enumerate(lines, 1):
        text = strip_comment(raw)
        if not text.strip():
            continue
        words = text.split()
        indented = text[0] in " \t"
        if not indented:
            if words[0] == "prefix" and len(words) == 2:
                if mf.prefix:
                    fail(path, number, "a second prefix line")
                mf.prefix = words[1]
                continue
            if words[0] == "model" and len(words) == 2:
                if not mf.prefix:
                    fail(path, number, "a model before the prefix line")
                if not words[1].startswith(mf.prefix):
                    fail(path, number, f"model {words[1]} does not carry the prefix {mf.prefix}")
                current = Model(words[1], number, path)
                mf.models.append(current)
                continue
            fail(path, number, f"unknown line: {text.strip()}")
        if current is None:
            fail(path, number, "a field outside a model")
        if len(words) not in (2, 3):
            fail(path, number, "a field is: name kind [json=key]")
        name, kind_word = words[0], words[1]
        json_key = name
        if len(words) == 3:
            if not words[2].startswith("json="):
                fail(path, number, f"unknown field option {words[2]}")
            json_key = words[2][5:]
        if not re.fullmatch(r"_?[a-zA-Z][a-zA-Z0-9]*", name):
            fail(path, number, f"bad field name {name}")
        if name in CPP_RESERVED or name.lstrip("_") in CPP_RESERVED and not name.startswith("_"):
            fail(path, number, f"field name {name} is reserved; name it apart with json=")
        if any(fl.name == name for fl in current.fields):
            fail(path, number, f"field {name} twice in {current.name}")
        if any(fl.json == json_key for fl in current.fields):
            fail(path, number, f"JSON key {json_key} twice in {current.name}")
        if any(fl.member == "m_" + name.lstrip("_") for fl in current.fields):
            fail(path, number, f"field {name} clashes with another field's member")
        field = Field(name, kind_word, json_key, number)
        if kind_word not in KINDS:
            base = kind_word[:-2] if kind_word.endswith("[]") else kind_word
            if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", base):
                fail(path, number, f"unknown kind {kind_word}")
            field.kind = "models" if kind_word.endswith("[]") else "model"
            field.model = base
        current.fields.append(field)
    if not mf.prefix:
        fail(path, 1, "no prefix line")
    names = [m.name for m in mf.models]
    for m in mf.models:
        if names.count(m.name) > 1:
            fail(path, m.line, f"model {m.name} twice")
    return mf


def check_model_references(mf, known):
    for m in mf.models:
        for fl in m.fields:
            if fl.model and fl.model not in known:
                fail(mf.path, fl.line, f"unknown model {fl.model}")
            if fl.model and not fl.model.startswith(mf.prefix):
                fail(mf.path, fl.line, f"{fl.model} belongs to another client than {mf.prefix}")


def ordered_models(mf):
    """The file's models with each one after the models of this file that it holds."""
    by_name = {m.name: m for m in mf.models}
    done, visiting, out = set(), set(), []

    def visit(m):
        if m.name in done:
            return
        if m.name in visiting:
            fail(mf.path, m.line, f"{m.name} holds itself")
        visiting.add(m.name)
        for fl in m.fields:
            if fl.model in by_name:
                visit(by_name[fl.model])
        visiting.discard(m.name)
        done.add(m.name)
        out.append(m)

    for m in mf.models:
        visit(m)
    return out


def prefix_include(prefix, overrides):
    return overrides.get(prefix, f"seller-rest/framework/{prefix}.h")


def model_header(mf, uses, overrides):
    out = ["// Generated by tools/generate_rest.py from " + mf.path.split("/")[-1] + "; do not edit.",
           "#pragma once", "",
           f"#include <{prefix_include(mf.prefix, overrides)}>", ""]
    own = {m.name for m in mf.models}
    used = sorted({inc for m in mf.models for fl in m.fields if fl.model and fl.model not in own
                   for inc in [uses.get(fl.model)] if inc})
    for inc in used:
        out.append(f"#include <{inc}>")
    out += ["#include <QJsonArray>", "#include <QJsonObject>", "#include <QList>", "#include <QMap>",
            "#include <QString>", "#include <optional>", ""]
    for m in ordered_models(mf):
        base = mf.prefix + "Object"
        out += [f"class {m.name} : public {base}", "{", "public:",
                f"    {m.name}() = default;", "",
                f"    static QString staticClassName() {{ return {cpp_string(m.name)}; }}",
                "    QString className() const override { return staticClassName(); }",
                "    // Field name -> JSON key.",
                "    static const QMap<QString, QString>& keyMap();",
                "    // True for each of the class's fields: no member is required.",
                "    static bool propertyIsOptional(const QString& propertyName);",
                "    // Nothing, with the mapper's error, for a value that is not an object",
                "    // or a member of a kind the field cannot take.",
                f"    static std::optional<{m.name}> fromJson(const QJsonValue& value, qv::Error* error = nullptr);",
                f"    static std::optional<{m.name}> fromJsonAt(const QJsonValue& value, const QString& path, qv::Error* error);",
                "    QJsonObject toJson() const;",
                "    QJsonObject toDictionary() const override { return toJson(); }",
                f"    bool operator==(const {m.name}&) const = default;", ""]
        for fl in m.fields:
            t = fl.cpp_type()
            out.append(f"    const {t}& {fl.name}() const {{ return {fl.member}; }}")
            out.append(f"    void {fl.setter}({t} value) {{ {fl.member} = std::move(value); }}")
        out += ["", "private:",
                f"    static std::optional<{m.name}> read(const QJsonObject& object, const QString& path, qv::Error* error);",
                ""]
        for fl in m.fields:
            out.append(f"    {fl.cpp_type()} {fl.member};")
        out += ["};", ""]
    return "\n".join(out)


def model_source(mf, include):
    out = ["// Generated by tools/generate_rest.py from " + mf.path.split("/")[-1] + "; do not edit.",
           f"#include <{include}>", "", "#include <mutex>", ""]
    for m in mf.models:
        n = m.name
        out += [f"const QMap<QString, QString>& {n}::keyMap()", "{",
                "    static const QMap<QString, QString> map{"]
        for fl in m.fields:
            out.append(f"        {{{cpp_string(fl.name)}, {cpp_string(fl.json)}}},")
        out += ["    };", "    return map;", "}", "",
                f"bool {n}::propertyIsOptional(const QString& propertyName)", "{",
                "    return keyMap().contains(propertyName);", "}", "",
                f"std::optional<{n}> {n}::fromJson(const QJsonValue& value, qv::Error* error)", "{",
                "    return fromJsonAt(value, QString(), error);", "}", "",
                f"std::optional<{n}> {n}::fromJsonAt(const QJsonValue& value, const QString& path, qv::Error* error)",
                "{", "    static std::recursive_mutex classLock;",
                f"    return construct<{n}>(staticClassName(), classLock, value, path, error, &{n}::read);", "}", "",
                f"std::optional<{n}> {n}::read(const QJsonObject& object, const QString& path, qv::Error* error)",
                "{"]
        if not m.fields:
            out += ["    Q_UNUSED(object);", "    Q_UNUSED(path);", "    Q_UNUSED(error);"]
        out.append(f"    {n} model;")
        for fl in m.fields:
            key = cpp_string(fl.json)
            if fl.kind == "text":
                out.append(f"    if (!qv::rest::mapper::readText(object, {key}, path, model.{fl.member}, error))")
                out.append("        return std::nullopt;")
            elif fl.kind in ("number", "bool"):
                out.append(f"    if (!qv::rest::mapper::readNumber(object, {key}, path, model.{fl.member}, error))")
                out.append("        return std::nullopt;")
            elif fl.kind == "array":
                out.append(f"    if (!qv::rest::mapper::readArray(object, {key}, path, model.{fl.member}, error))")
                out.append("        return std::nullopt;")
            elif fl.kind == "model":
                out.append(f"    qv::rest::mapper::readModel(object, {key}, path, model.{fl.member});")
            else:
                out.append(f"    if (!qv::rest::mapper::readModelArray(object, {key}, path, model.{fl.member}, error))")
                out.append("        return std::nullopt;")
        out += ["    return model;", "}", "",
                f"QJsonObject {n}::toJson() const", "{", "    QJsonObject object;"]
        for fl in m.fields:
            key = cpp_string(fl.json)
            if fl.kind in ("text", "array"):
                value = f"*{fl.member}"
            elif fl.kind in ("number", "bool"):
                value = f"{fl.member}->toJson()"
            elif fl.kind == "model":
                value = f"{fl.member}->toJson()"
            else:
                value = f"qv::rest::mapper::modelArrayToJson(*{fl.member})"
            out.append(f"    if ({fl.member})")
            out.append(f"        object.insert({key}, {value});")
        out += ["    return object;", "}", ""]
    return "\n".join(out)


# ---- endpoints ---------------------------------------------------------------


class Param:
    def __init__(self, where, wire, arg, model, line):
        self.where = where  # path query header body
        self.wire = wire
        self.arg = arg
        self.model = model
        self.line = line


class Operation:
    def __init__(self, selector, line):
        self.selector = selector
        self.line = line
        self.method = None
        self.path = None
        self.params = []
        self.required = []
        self.result = None
        self.accepts = []
        self.contents = []
        self.args = []

    @property
    def name(self):
        return self.selector.split(":")[0]


class ApiClass:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.ops = []


class EndpointFile:
    def __init__(self, path):
        self.path = path
        self.prefix = None
        self.apis = []


def selector_arguments(selector, path, line):
    if not re.fullmatch(r"([A-Za-z][A-Za-z0-9]*:)+", selector):
        fail(path, line, f"bad selector {selector}")
    keywords = selector[:-1].split(":")
    if keywords[-1] != "completionHandler" and not keywords[0].endswith("WithCompletionHandler"):
        fail(path, line, "a selector ends with completionHandler:")
    if keywords[0].endswith("WithCompletionHandler"):
        if len(keywords) != 1:
            fail(path, line, "an operation without arguments has one keyword")
        return []
    at = keywords[0].rfind("With")
    if at <= 0:
        fail(path, line, "the first keyword names its argument after \"With\"")
    return [lower_first(keywords[0][at + 4:])] + keywords[1:-1]


def parse_endpoints(path):
    ef = EndpointFile(path)
    api = None
    op = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, raw in enumerate(lines, 1):
        text = strip_comment(raw)
        if not text.strip():
            continue
        words = text.split()
        depth = len(text) - len(text.lstrip())
        if depth == 0:
            if words[0] == "prefix" and len(words) == 2:
                ef.prefix = words[1]
            elif words[0] == "api" and len(words) == 2:
                if not ef.prefix or not words[1].startswith(ef.prefix) or not words[1].endswith("Api"):
                    fail(path, number, f"an operation class is named <prefix>...Api: {words[1]}")
                api = ApiClass(words[1], number)
                ef.apis.append(api)
                op = None
            else:
                fail(path, number, f"unknown line: {text.strip()}")
            continue
        if words[0] == "op":
            if api is None or len(words) != 2:
                fail(path, number, "op <selector> inside an api")
            op = Operation(words[1], number)
            op.args = selector_arguments(words[1], path, number)
            api.ops.append(op)
            continue
        if op is None:
            fail(path, number, "a line outside an op")
        key = words[0]
        if key in METHODS:
            if len(words) != 2 or not words[1].startswith("/"):
                fail(path, number, "<METHOD> </path>")
            op.method, op.path = key, words[1]
        elif key in ("path", "query", "header"):
            if len(words) != 3:
                fail(path, number, f"{key} <wire name> <argument>")
            op.params.append(Param(key, words[1], words[2], None, number))
        elif key == "body":
            if len(words) != 3:
                fail(path, number, "body <argument> <model class>")
            op.params.append(Param("body", None, words[1], words[2], number))
        elif key == "required":
            op.required = words[1:]
        elif key == "result":
            if len(words) != 2 or not words[1].endswith("*"):
                fail(path, number, "result <Class>*")
            op.result = words[1]
        elif key == "accept":
            op.accepts = words[1:]
        elif key == "content":
            op.contents = words[1:]
        else:
            fail(path, number, f"unknown op line {key}")
    return ef


def check_endpoints(ef, known_models):
    seen_classes = set()
    for api in ef.apis:
        if api.name in seen_classes:
            fail(ef.path, api.line, f"{api.name} twice")
        seen_classes.add(api.name)
        names = set()
        for op in api.ops:
            if op.name in names:
                fail(ef.path, op.line, f"{op.name} twice in {api.name}")
            names.add(op.name)
            if not op.method:
                fail(ef.path, op.line, "no method and path")
            by_arg = {}
            for p in op.params:
                if p.arg in by_arg:
                    fail(ef.path, p.line, f"argument {p.arg} has two parameter lines")
                by_arg[p.arg] = p
                if p.arg not in op.args:
                    fail(ef.path, p.line, f"{p.arg} is no argument of {op.selector}")
                if p.where == "body" and p.model not in known_models:
                    fail(ef.path, p.line, f"unknown body model {p.model}")
            for a in op.args:
                if a not in by_arg:
                    fail(ef.path, op.line, f"argument {a} has no parameter line")
            if len([p for p in op.params if p.where == "body"]) > 1:
                fail(ef.path, op.line, "two bodies")
            placeholders = re.findall(r"\{([^}]+)\}", op.path)
            path_params = [p.wire for p in op.params if p.where == "path"]
            if sorted(placeholders) != sorted(path_params):
                fail(ef.path, op.line, f"the path's placeholders {placeholders} and the path lines {path_params} differ")
            for r in op.required:
                if r not in op.args:
                    fail(ef.path, op.line, f"required {r} is no argument")
            for p in op.params:
                if p.where == "path" and p.arg not in op.required:
                    fail(ef.path, p.line, f"path argument {p.arg} must be required")
            if op.result:
                literal = op.result[:-1]
                if literal != "NSObject" and literal not in known_models:
                    fail(ef.path, op.line, f"unknown result type {op.result}")
                if literal != "NSObject" and not literal.startswith(ef.prefix):
                    fail(ef.path, op.line, f"{op.result} belongs to another client")


def handler_type(op):
    if not op.result:
        return "qv::rest::ErrorHandler"
    literal = op.result[:-1]
    if literal == "NSObject":
        return "qv::rest::ValueHandler"
    return f"qv::rest::ResultHandler<{literal}>"


def argument_list(op):
    by_arg = {p.arg: p for p in op.params}
    out = []
    for a in op.args:
        p = by_arg[a]
        if p.where == "body":
            out.append(f"const std::optional<{p.model}>& {a}")
        else:
            out.append(f"const QVariant& {a}")
    out.append(f"{handler_type(op)} completionHandler")
    return out


def endpoint_header(ef, uses, overrides):
    out = ["// Generated by tools/generate_rest.py from " + ef.path.split("/")[-1] + "; do not edit.",
           "#pragma once", "", f"#include <{prefix_include(ef.prefix, overrides)}>", ""]
    used = set()
    for api in ef.apis:
        for op in api.ops:
            for p in op.params:
                if p.model and uses.get(p.model):
                    used.add(uses[p.model])
            if op.result and uses.get(op.result[:-1]):
                used.add(uses[op.result[:-1]])
    for inc in sorted(used):
        out.append(f"#include <{inc}>")
    out += ["#include <QString>", "#include <QVariant>", "#include <memory>", "#include <optional>", ""]
    for api in ef.apis:
        out += [f"inline const QString k{api.name}ErrorDomain = {cpp_string(api.name + 'ErrorDomain')};",
                f"inline constexpr qint64 k{api.name}MissingParamErrorCode = qv::rest::MissingParamErrorCode;", "",
                f"class {api.name} : public {ef.prefix}Api", "{", "public:",
                f"    using {ef.prefix}Api::{ef.prefix}Api;", ""]
        for op in api.ops:
            req = ", ".join(op.required) if op.required else "none"
            out.append(f"    // {op.method} {op.path} (required: {req})")
            args = argument_list(op)
            out.append(f"    std::shared_ptr<qv::rest::Task> {op.name}(" + ", ".join(args) + ");")
        out += ["};", ""]
    return "\n".join(out)


def endpoint_source(ef, include):
    out = ["// Generated by tools/generate_rest.py from " + ef.path.split("/")[-1] + "; do not edit.",
           f"#include <{include}>", ""]
    for api in ef.apis:
        for op in api.ops:
            out.append(f"std::shared_ptr<qv::rest::Task> {api.name}::{op.name}(" + ", ".join(argument_list(op)) + ")")
            out.append("{")
            if op.required:
                if not op.result:
                    failed = "completionHandler(error)"
                elif op.result == "NSObject*":
                    failed = "completionHandler(QJsonValue(QJsonValue::Undefined), error)"
                else:
                    failed = "completionHandler(nullptr, error)"
                out.append("    const auto report = [&completionHandler](const qv::Error& error) {")
                out.append("        if (completionHandler)")
                out.append(f"            {failed};")
                out.append("    };")
                for r in op.required:
                    out.append(f"    if (!present({r}))")
                    out.append(f"        return missingParameter(k{api.name}ErrorDomain, {cpp_string(r)}, report);")
            out.append("    Call call;")
            out.append(f"    call.path = {cpp_string(op.path)};")
            out.append(f"    call.method = {cpp_string(op.method)};")
            for p in op.params:
                if p.where == "path":
                    out.append(f"    call.pathParams.set({cpp_string(p.wire)}, {p.arg});")
            for p in op.params:
                if p.where == "query":
                    if p.arg in op.required:
                        out.append(f"    call.queryParams.set({cpp_string(p.wire)}, {p.arg});")
                    else:
                        out.append(f"    if (present({p.arg}))")
                        out.append(f"        call.queryParams.set({cpp_string(p.wire)}, {p.arg});")
            for p in op.params:
                if p.where == "header":
                    if p.arg in op.required:
                        out.append(f"    call.headerParams.set({cpp_string(p.wire)}, {p.arg});")
                    else:
                        out.append(f"    if (present({p.arg}))")
                        out.append(f"        call.headerParams.set({cpp_string(p.wire)}, {p.arg});")
            for p in op.params:
                if p.where == "body":
                    out.append(f"    call.body = bodyValue({p.arg});")
            if op.accepts:
                out.append("    call.accepts = {" + ", ".join(cpp_string(a) for a in op.accepts) + "};")
            if op.contents:
                out.append("    call.contentTypes = {" + ", ".join(cpp_string(c) for c in op.contents) + "};")
            if op.result:
                out.append(f"    call.responseType = {cpp_string(op.result)};")
            if not op.result:
                completion = "errorCompletion(std::move(completionHandler))"
            elif op.result == "NSObject*":
                completion = "valueCompletion(std::move(completionHandler))"
            else:
                completion = f"modelCompletion<{op.result[:-1]}>(std::move(completionHandler))"
            out.append(f"    return send(std::move(call), {completion});")
            out.append("}")
            out.append("")
    return "\n".join(out)


# ---- registry ----------------------------------------------------------------


def registry_source(prefix, model_files, includes, overrides):
    out = ["// Generated by tools/generate_rest.py; do not edit.",
           f"#include <{prefix_include(prefix, overrides)}>", ""]
    for inc in sorted(set(includes)):
        out.append(f"#include <{inc}>")
    out += ["", "#include <QHash>", "",
            f"const qv::rest::ModelClass<{prefix}Traits>* {prefix}Traits::modelClass(const QString& name)", "{",
            f"    static const QHash<QString, qv::rest::ModelClass<{prefix}Traits>> classes{{"]
    for mf in model_files:
        for m in mf.models:
            out.append(f"        {{{cpp_string(m.name)}, {{{cpp_string(m.name)}, "
                       f"&{prefix}Object::createModel<{m.name}>}}}},")
    out += ["    };", "    const auto it = classes.constFind(name);",
            "    return it == classes.constEnd() ? nullptr : &it.value();", "}", ""]
    return "\n".join(out)


# ---- main --------------------------------------------------------------------


def write_output(path, text):
    # Always written, so the build sees the output newer than its inputs.
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=("models", "endpoints", "registry"))
    ap.add_argument("file", nargs="?")
    ap.add_argument("--header")
    ap.add_argument("--source", required=True)
    ap.add_argument("--include")
    ap.add_argument("--prefix")
    ap.add_argument("--uses", action="append", default=[])
    ap.add_argument("--prefix-header", action="append", default=[])
    args = ap.parse_args()
    overrides = dict(item.split("=", 1) for item in args.prefix_header)
    try:
        used_files = []
        for item in args.uses:
            path, inc = item.split("=", 1)
            used_files.append((parse_models(path), inc))
        class_include = {}
        for mf, inc in used_files:
            for m in mf.models:
                if m.name in class_include:
                    fail(mf.path, m.line, f"model {m.name} is also defined elsewhere")
                class_include[m.name] = inc
        if args.mode == "registry":
            if not args.prefix:
                raise SchemaError("registry needs --prefix")
            files = [(mf, inc) for mf, inc in used_files if mf.prefix == args.prefix]
            write_output(args.source, registry_source(args.prefix, [mf for mf, _ in files],
                                                          [inc for _, inc in files], overrides))
            return 0
        if not (args.file and args.header and args.include):
            raise SchemaError(f"{args.mode} needs a file, --header, --source and --include")
        if args.mode == "models":
            mf = parse_models(args.file)
            known = dict(class_include)
            for m in mf.models:
                if m.name in known and known[m.name] != args.include:
                    fail(mf.path, m.line, f"model {m.name} is also defined elsewhere")
                known[m.name] = args.include
            check_model_references(mf, known)
            write_output(args.header, model_header(mf, known, overrides))
            write_output(args.source, model_source(mf, args.include))
        else:
            ef = parse_endpoints(args.file)
            check_endpoints(ef, class_include)
            write_output(args.header, endpoint_header(ef, class_include, overrides))
            write_output(args.source, endpoint_source(ef, args.include))
    except SchemaError as e:
        print(f"generate_rest: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
