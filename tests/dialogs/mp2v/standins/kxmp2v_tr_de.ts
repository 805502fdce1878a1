<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>IStreamStructurePage</name>
    <message>
        <source>Write Sequence End Code</source>
        <translation>Sequenzende-Code schreiben</translation>
    </message>
</context>
<context>
    <name>MPEG2VideoEncoderDlg</name>
    <message>
        <source>Corvanta MPEG-1/2 Video Encoder</source>
        <translation>Corvanta MPEG-1/2-Videokodierer</translation>
    </message>
</context>
</TS>
