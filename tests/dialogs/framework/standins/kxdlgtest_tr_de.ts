<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>IStreamStructurePage</name>
    <message>
        <source>Stream Structure</source>
        <translation>Datenstromaufbau</translation>
    </message>
</context>
</TS>
