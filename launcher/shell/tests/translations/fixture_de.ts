<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>AboutForm</name>
    <message>
        <source>Trakmore version %1 build date %2</source>
        <translation>Trakmore Version %1 vom %2</translation>
    </message>
</context>
</TS>
