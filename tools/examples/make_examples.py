#!/usr/bin/python3
"""Writes the example files under examples/: two monthly receivables workbooks (Excel comparison), a
salary and a staff workbook (association), and two versions of a purchase contract (Word comparison).
Uses Debian's python3-openpyxl; run with /usr/bin/python3."""
import datetime
import os
import sys
import zipfile
from xml.sax.saxutils import escape

from openpyxl import Workbook
from openpyxl.styles import Alignment, Font, PatternFill

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
from pngwriter import png_bytes  # noqa: E402

FIXED_TIME = datetime.datetime(2026, 11, 2, 9, 0, 0)


def save_book(path, sheet, headers, rows, widths):
    wb = Workbook()
    ws = wb.active
    ws.title = sheet
    ws.append(headers)
    for row in rows:
        ws.append(row)
    bold = Font(bold=True)
    fill = PatternFill("solid", fgColor="DDEBF7")
    for cell in ws[1]:
        cell.font = bold
        cell.fill = fill
        cell.alignment = Alignment(horizontal="center")
    for col, width in zip("ABCDEFGHIJ", widths):
        ws.column_dimensions[col].width = width
    ws.freeze_panes = "A2"
    wb.properties.creator = "衡镜示例"
    wb.properties.created = FIXED_TIME
    wb.properties.modified = FIXED_TIME
    os.makedirs(os.path.dirname(path), exist_ok=True)
    wb.save(path)


# ---- Excel comparison: receivables of September and October, keyed by 客户编号 ----------------------

RECEIVABLE_HEADERS = ["客户编号", "客户名称", "应收金额", "已收金额", "账龄(天)", "到期日", "业务员", "备注"]
SEPTEMBER = [
    ["C001", "华东精密机械有限公司", 128500.00, 60000.00, 35, "2026-10-15", "周立", ""],
    ["C002", "明远商贸有限公司", 45200.50, 45200.50, 12, "2026-10-08", "李娜", "已结清"],
    ["C003", "鼎盛建材集团", 310000.00, 150000.00, 62, "2026-09-30", "王强", "分期付款"],
    ["C004", "青禾食品有限公司", 18760.00, 0.00, 95, "2026-08-20", "周立", "催收中"],
    ["C005", "星河电子科技", 96340.25, 50000.00, 28, "2026-10-20", "陈敏", ""],
    ["C006", "远航物流股份", 52000.00, 26000.00, 41, "2026-10-05", "李娜", ""],
    ["C007", "润泽医药连锁", 73850.00, 73850.00, 7, "2026-10-25", "王强", "已结清"],
    ["C008", "金石化工有限公司", 205400.00, 100000.00, 55, "2026-09-28", "陈敏", ""],
    ["C009", "安居家居广场", 9980.00, 0.00, 120, "2026-07-31", "周立", "坏账观察"],
    ["C010", "蓝海水产贸易", 38600.00, 20000.00, 19, "2026-10-18", "李娜", ""],
    ["C011", "恒通汽车配件", 142300.00, 80000.00, 33, "2026-10-12", "王强", ""],
    ["C012", "晨光文化传媒", 27450.00, 10000.00, 46, "2026-10-01", "陈敏", ""],
]


def october_rows():
    rows = {r[0]: list(r) for r in SEPTEMBER}
    # Payments received and ageing moved on.
    rows["C001"][3] = 128500.00
    rows["C001"][4] = 65
    rows["C001"][7] = "已结清"
    rows["C003"][3] = 230000.00
    rows["C003"][4] = 92
    rows["C005"][2] = 101340.25
    rows["C005"][6] = "周立"
    rows["C008"][7] = "已发催款函"
    # Written off / settled and removed from the ledger.
    del rows["C004"]
    del rows["C009"]
    # New customers this month.
    rows["C013"] = ["C013", "瑞丰农业发展", 66800.00, 0.00, 9, "2026-11-20", "李娜", "新客户"]
    rows["C014"] = ["C014", "北辰软件服务", 15000.00, 5000.00, 15, "2026-11-10", "陈敏", ""]
    return list(rows.values())


# ---- Association: salary details and staff records (E002 appears twice in the staff records) ----------

SALARY_HEADERS = ["员工编号", "姓名", "月份", "基本工资", "奖金"]
SALARY = [
    ["E001", "王晓明", "2026-09", 6000, 1000],
    ["E001", "王晓明", "2026-10", 6100, 900],
    ["E002", "李静", "2026-10", 7000, 500],
    ["E003", "陈浩", "2026-10", 5000, 800],
    ["E004", "刘芳", "2026-10", 5600, 400],
]
STAFF_HEADERS = ["员工编号", "姓名", "部门"]
STAFF = [
    ["E001", "王晓明", "销售部"],
    ["E002", "李静", "财务部"],
    ["E002", "李静", "运营部"],
    ["E003", "陈浩", "行政部"],
    ["E005", "赵磊", "技术部"],
]


# ---- Word comparison: a purchase contract, original and revised ------------------------------------

def seal_png(size=120):
    """A round red seal on white."""
    def pixel(x, y):
        u = (x + 0.5) / size * 2 - 1
        v = (y + 0.5) / size * 2 - 1
        r = (u * u + v * v) ** 0.5
        star = abs(u) + abs(v) * 1.6 < 0.32
        if 0.80 <= r <= 0.95 or star:
            return (200, 30, 35, 255)
        return (255, 255, 255, 255)
    return png_bytes(size, size, pixel)


def run(text, bold=False):
    props = "<w:rPr><w:b/></w:rPr>" if bold else ""
    return f'<w:r>{props}<w:t xml:space="preserve">{escape(text)}</w:t></w:r>'


def para(text, style=None, bold=False, center=False):
    ppr = ""
    if style or center:
        ppr = "<w:pPr>" + (f'<w:pStyle w:val="{style}"/>' if style else "") + \
              ('<w:jc w:val="center"/>' if center else "") + "</w:pPr>"
    return f"<w:p>{ppr}{run(text, bold)}</w:p>"


def table(rows):
    grid = "".join('<w:gridCol w:w="2000"/>' for _ in rows[0])
    body = ""
    for i, row in enumerate(rows):
        cells = "".join(
            f'<w:tc><w:tcPr><w:tcW w:w="2000" w:type="dxa"/></w:tcPr>{para(str(c), bold=(i == 0))}</w:tc>' for c in row)
        body += f"<w:tr>{cells}</w:tr>"
    borders = "".join(f'<w:{b} w:val="single" w:sz="4" w:space="0" w:color="000000"/>'
                      for b in ("top", "left", "bottom", "right", "insideH", "insideV"))
    return (f'<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="0" w:type="auto"/>'
            f"<w:tblBorders>{borders}</w:tblBorders></w:tblPr><w:tblGrid>{grid}</w:tblGrid>{body}</w:tbl>")


def picture(rel_id, name, cx=914400, cy=914400):
    return (
        '<w:p><w:pPr><w:jc w:val="right"/></w:pPr><w:r><w:drawing>'
        '<wp:inline distT="0" distB="0" distL="0" distR="0">'
        f'<wp:extent cx="{cx}" cy="{cy}"/><wp:docPr id="1" name="{name}"/>'
        '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
        '<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
        '<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">'
        f'<pic:nvPicPr><pic:cNvPr id="0" name="{name}"/><pic:cNvPicPr/></pic:nvPicPr>'
        f'<pic:blipFill><a:blip r:embed="{rel_id}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
        f'<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>'
        "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>")


CONTRACT_ORIGINAL = {
    "number": "合同编号：CG-2026-0917",
    "parties": ["甲方（采购方）：华东精密机械有限公司", "乙方（供货方）：恒通汽车配件有限公司"],
    "items": [["序号", "货物名称", "规格型号", "数量", "单价（元）"],
              ["1", "精密轴承", "6205-2RS", "2000", "18.50"],
              ["2", "液压密封圈", "Φ45×3.1", "5000", "2.30"],
              ["3", "传动齿轮", "M2-Z40", "300", "126.00"]],
    "delivery": "乙方应于2026年10月31日前将全部货物送达甲方指定仓库，运输费用由乙方承担。",
    "payment": "甲方在货物验收合格后30日内，以银行转账方式支付合同总价款的100%。",
    "quality": "货物质量应符合国家标准及双方确认的技术要求，质保期为12个月，自验收合格之日起计算。",
    "breach": "任何一方违约，应按合同总价款的5%向守约方支付违约金。",
    "extra": None,
    "dispute": "因本合同引起的争议，双方应协商解决；协商不成的，提交甲方所在地人民法院诉讼解决。",
}
CONTRACT_REVISED = dict(CONTRACT_ORIGINAL)
CONTRACT_REVISED.update({
    "items": [["序号", "货物名称", "规格型号", "数量", "单价（元）"],
              ["1", "精密轴承", "6205-2RS", "2500", "18.20"],
              ["2", "液压密封圈", "Φ45×3.1", "5000", "2.30"],
              ["3", "传动齿轮", "M2-Z40", "300", "126.00"],
              ["4", "弹性联轴器", "LX3", "120", "85.00"]],
    "delivery": "乙方应于2026年11月15日前分两批将全部货物送达甲方指定仓库，运输及保险费用由乙方承担。",
    "payment": "甲方在货物验收合格后15日内支付合同总价款的70%，余款在质保期满且无质量问题后支付。",
    "breach": "任何一方违约，应按合同总价款的8%向守约方支付违约金；逾期交货每日按未交货物价款的0.5‰计付。",
    "extra": "七、保密条款：双方对在履行本合同过程中知悉的对方商业秘密负有保密义务。",
})


def contract_document(c):
    body = [para("采购合同", style="Title", bold=True, center=True), para(c["number"])]
    body += [para(p) for p in c["parties"]]
    body.append(para("经双方友好协商，根据《中华人民共和国民法典》的有关规定，就甲方向乙方采购下列货物事宜达成如下协议："))
    body.append(para("一、货物清单", style="Heading1"))
    body.append(table(c["items"]))
    body.append(para("二、交货时间与地点", style="Heading1"))
    body.append(para(c["delivery"]))
    body.append(para("三、付款方式", style="Heading1"))
    body.append(para(c["payment"]))
    body.append(para("四、质量要求", style="Heading1"))
    body.append(para(c["quality"]))
    body.append(para("五、违约责任", style="Heading1"))
    body.append(para(c["breach"]))
    body.append(para("六、争议解决", style="Heading1"))
    body.append(para(c["dispute"]))
    if c["extra"]:
        body.append(para(c["extra"]))
    body.append(para("甲方（盖章）：                    乙方（盖章）："))
    body.append(picture("rIdImage1", "合同专用章"))
    body.append(para("签订日期：2026年9月17日"))
    ns = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
          'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
          'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"')
    sect = '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>'
    return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:document {ns}><w:body>{"".join(body)}{sect}</w:body></w:document>'


STYLES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:eastAsia="宋体" w:hAnsi="Calibri"/><w:sz w:val="22"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/></w:rPr></w:rPrDefault></w:docDefaults>
<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:pPr><w:spacing w:after="120" w:line="360" w:lineRule="auto"/></w:pPr></w:style>
<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/><w:pPr><w:jc w:val="center"/></w:pPr><w:rPr><w:b/><w:sz w:val="36"/></w:rPr></w:style>
<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:pPr><w:keepNext/><w:outlineLvl w:val="0"/></w:pPr><w:rPr><w:b/><w:sz w:val="26"/></w:rPr></w:style>
<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/></w:style>
</w:styles>"""

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/><Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/></Types>"""

ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/></Relationships>"""

DOC_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rIdStyles" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rIdImage1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/></Relationships>"""

CORE = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><dc:title>采购合同</dc:title><dc:creator>衡镜示例</dc:creator><dcterms:created xsi:type="dcterms:W3CDTF">2026-09-17T09:00:00Z</dcterms:created></cp:coreProperties>"""


def save_docx(path, contract, image):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    stamp = (2026, 9, 17, 9, 0, 0)
    parts = [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", ROOT_RELS), ("docProps/core.xml", CORE),
             ("word/document.xml", contract_document(contract)), ("word/styles.xml", STYLES),
             ("word/_rels/document.xml.rels", DOC_RELS), ("word/media/image1.png", image)]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            info = zipfile.ZipInfo(name, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)


def main():
    out = os.path.join(ROOT, "examples")
    widths = [10, 24, 14, 14, 10, 13, 10, 14]
    save_book(os.path.join(out, "excel-compare", "应收账款_9月.xlsx"), "应收账款", RECEIVABLE_HEADERS, SEPTEMBER, widths)
    save_book(os.path.join(out, "excel-compare", "应收账款_10月.xlsx"), "应收账款", RECEIVABLE_HEADERS,
              october_rows(), widths)
    save_book(os.path.join(out, "linkmatch", "工资明细.xlsx"), "Sheet1", SALARY_HEADERS, SALARY, [10, 10, 10, 12, 10])
    save_book(os.path.join(out, "linkmatch", "员工基础信息.xlsx"), "Sheet1", STAFF_HEADERS, STAFF, [10, 10, 12])
    seal = seal_png()
    save_docx(os.path.join(out, "word-compare", "采购合同_原版.docx"), CONTRACT_ORIGINAL, seal)
    save_docx(os.path.join(out, "word-compare", "采购合同_修订版.docx"), CONTRACT_REVISED, seal)


if __name__ == "__main__":
    main()
