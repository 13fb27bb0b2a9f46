#!/usr/bin/env python3
"""Generates the plain text accessors of AppLocalizations from the texts table.

Usage: generate_texts.py TEXTS_TSV OUTPUT_DIR
Writes OUTPUT_DIR/app_localizations_texts.h and .cpp (class AppLocalizationsTexts).
Every accessor picks its language with one comparison and joins literal pieces and
values by concatenation (never QString::arg, so values are never substituted again).
"""
import os
import re
import sys

# Build settings a text may insert with {@name}, and how to read them.
SETTINGS = {
    'versionName': 'QString::fromLatin1(AppConfig::versionName)',
    'companyNameEn': 'AppConfig::companyNameEn()',
    'companyNameZh': 'AppConfig::companyNameZh()',
    'icpFilingNumber': 'AppConfig::icpFilingNumber()',
    'supportEmail': 'AppConfig::supportEmail()',
    'exampleAccountEmail': 'AppConfig::exampleAccountEmail()',
    'exampleLoginUrl': 'AppConfig::exampleLoginUrl()',
    'agentTokenPrefix': 'AppConfig::agentTokenPrefix()',
}
TYPES = {'text': ('const QString&', '{0}'), 'int': ('int', 'QString::number({0})')}
CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum
explicit export extern false float for friend goto if inline int long mutable namespace new
noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct
switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while xor xor_eq emit signals slots foreach forever
isZh fixedTexts generatedKeys'''.split())
IDENT = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*$')


class TableError(Exception):
    pass


def parse_text(text, params, where):
    """Splits a table text into ('lit', str) / ('param', name) / ('setting', name) pieces."""
    pieces = []
    literal = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\':
            if i + 1 >= len(text):
                raise TableError('%s: lone backslash at the end' % where)
            n = text[i + 1]
            mapped = {'n': '\n', 't': '\t', '\\': '\\', '{': '{', '}': '}'}.get(n)
            if mapped is None:
                raise TableError('%s: unknown escape \\%s' % (where, n))
            literal.append(mapped)
            i += 2
        elif c == '{':
            end = text.find('}', i)
            if end < 0:
                raise TableError('%s: unclosed {' % where)
            name = text[i + 1:end]
            if literal:
                pieces.append(('lit', ''.join(literal)))
                literal = []
            if name.startswith('@'):
                if name[1:] not in SETTINGS:
                    raise TableError('%s: unknown build setting {%s}' % (where, name))
                pieces.append(('setting', name[1:]))
            else:
                if name not in params:
                    raise TableError('%s: {%s} is not one of its values' % (where, name))
                pieces.append(('param', name))
            i = end + 1
        elif c == '}':
            raise TableError('%s: stray }' % where)
        else:
            literal.append(c)
            i += 1
    if literal:
        pieces.append(('lit', ''.join(literal)))
    return pieces


def read_table(path):
    rows = []
    seen = set()
    with open(path, encoding='utf-8', newline='') as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip('\n').rstrip('\r') if raw.endswith('\n') else raw
            where = '%s:%d' % (os.path.basename(path), number)
            if not line.strip() or line.startswith('#'):
                continue
            cols = line.split('\t')
            if len(cols) != 4:
                raise TableError('%s: expected 4 tab-separated columns, found %d' % (where, len(cols)))
            names = cols[0].split(',')
            for name in names:
                if not IDENT.match(name) or name in CPP_KEYWORDS:
                    raise TableError('%s: %r cannot be an accessor name' % (where, name))
                if name in seen:
                    raise TableError('%s: %s appears twice' % (where, name))
                seen.add(name)
            params = []
            if cols[1]:
                for spec in cols[1].split(','):
                    pname, _, ptype = spec.partition(':')
                    if not IDENT.match(pname) or ptype not in TYPES:
                        raise TableError('%s: bad value %r (use name:text or name:int)' % (where, spec))
                    if pname in [p[0] for p in params]:
                        raise TableError('%s: value %s named twice' % (where, pname))
                    params.append((pname, ptype))
            pnames = [p[0] for p in params]
            en = parse_text(cols[2], pnames, where + ' (English)')
            zh = parse_text(cols[3], pnames, where + ' (Chinese)')
            for pname in pnames:
                for lang, pieces in (('English', en), ('Chinese', zh)):
                    if ('param', pname) not in pieces:
                        raise TableError('%s: the %s text does not use {%s}' % (where, lang, pname))
            rows.append({'names': names, 'params': params, 'en': en, 'zh': zh})
    return rows


def cpp_string(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == '\\':
            out.append('\\\\')
        elif ch == '"':
            out.append('\\"')
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\t':
            out.append('\\t')
        elif ch == '?':
            out.append('\\?')  # keeps "??" from ever reading as a trigraph
        elif 0x20 <= o < 0x7f:
            out.append(ch)
        elif o <= 0xffff:
            out.append('\\u%04X' % o)
        else:
            out.append('\\U%08X' % o)
    return 'QStringLiteral("%s")' % ''.join(out)


def expression(pieces, params):
    types = dict(params)
    parts = []
    for kind, value in pieces:
        if kind == 'lit':
            parts.append(cpp_string(value))
        elif kind == 'setting':
            parts.append(SETTINGS[value])
        else:
            parts.append(TYPES[types[value]][1].format(value))
    if not parts:
        return 'QString()'
    if len(parts) == 1:
        return parts[0] if pieces[0][0] != 'param' or types[pieces[0][1]] != 'text' else 'QString(%s)' % parts[0]
    # Start from a QString so every + is QString concatenation.
    if pieces[0][0] == 'param' and types[pieces[0][1]] == 'text':
        parts[0] = 'QString(%s)' % parts[0]
    return ' + '.join(parts)


def signature(row):
    return ', '.join('%s %s' % (TYPES[t][0], n) for n, t in row['params'])


def generate(rows, out_dir):
    h = []
    h.append('// Generated from texts.tsv by generate_texts.py; do not edit.')
    h.append('#pragma once')
    h.append('')
    h.append('#include <QList>')
    h.append('#include <QString>')
    h.append('#include <QStringList>')
    h.append('#include <utility>')
    h.append('')
    h.append('// One accessor per text of the texts table; Chinese when isZh(), English otherwise.')
    h.append('class AppLocalizationsTexts')
    h.append('{')
    h.append('public:')
    h.append('    bool isZh() const { return zh_; }')
    h.append('')
    for row in rows:
        for name in row['names']:
            h.append('    QString %s(%s) const;' % (name, signature(row)))
    h.append('')
    h.append('    // Every accessor without values with its text in this language, in table order.')
    h.append('    QList<std::pair<QString, QString>> fixedTexts() const;')
    h.append('    // The names of all generated accessors, in table order.')
    h.append('    static QStringList generatedKeys();')
    h.append('')
    h.append('protected:')
    h.append('    explicit AppLocalizationsTexts(bool zh) : zh_(zh) {}')
    h.append('')
    h.append('private:')
    h.append('    bool zh_;')
    h.append('};')
    h.append('')

    c = []
    c.append('// Generated from texts.tsv by generate_texts.py; do not edit.')
    c.append('#include "app_localizations_texts.h"')
    c.append('')
    c.append('#include "config/app_config.h"')
    c.append('')
    for row in rows:
        first = row['names'][0]
        sig = signature(row)
        c.append('QString AppLocalizationsTexts::%s(%s) const' % (first, sig))
        c.append('{')
        c.append('    if (zh_)')
        c.append('        return %s;' % expression(row['zh'], row['params']))
        c.append('    return %s;' % expression(row['en'], row['params']))
        c.append('}')
        c.append('')
        for alias in row['names'][1:]:
            args = ', '.join(n for n, _ in row['params'])
            c.append('QString AppLocalizationsTexts::%s(%s) const' % (alias, sig))
            c.append('{')
            c.append('    return %s(%s);' % (first, args))
            c.append('}')
            c.append('')
    c.append('QList<std::pair<QString, QString>> AppLocalizationsTexts::fixedTexts() const')
    c.append('{')
    c.append('    return {')
    for row in rows:
        if row['params']:
            continue
        for name in row['names']:
            c.append('        {QStringLiteral("%s"), %s()},' % (name, name))
    c.append('    };')
    c.append('}')
    c.append('')
    c.append('QStringList AppLocalizationsTexts::generatedKeys()')
    c.append('{')
    c.append('    return {')
    for row in rows:
        for name in row['names']:
            c.append('        QStringLiteral("%s"),' % name)
    c.append('    };')
    c.append('}')
    c.append('')

    os.makedirs(out_dir, exist_ok=True)
    for name, lines in (('app_localizations_texts.h', h), ('app_localizations_texts.cpp', c)):
        path = os.path.join(out_dir, name)
        text = '\n'.join(lines)
        # Leave an unchanged file alone so nothing recompiles needlessly.
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                if f.read() == text:
                    os.utime(path)
                    continue
        with open(path + '.tmp', 'w', encoding='utf-8', newline='\n') as f:
            f.write(text)
        os.replace(path + '.tmp', path)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write('usage: generate_texts.py TEXTS_TSV OUTPUT_DIR\n')
        return 2
    try:
        rows = read_table(argv[1])
    except (TableError, UnicodeDecodeError) as e:
        sys.stderr.write('texts table: %s\n' % e)
        return 1
    generate(rows, argv[2])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
