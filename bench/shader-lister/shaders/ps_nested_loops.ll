; A loop inside a loop with a branch in the inner one, counted by a float input.
define amdgpu_ps void @main(<4 x float> inreg %a, <4 x float> inreg %b) {
entry:
  %x = extractelement <4 x float> %a, i32 0
  %y = extractelement <4 x float> %a, i32 1
  %n = fptosi float %y to i32
  br label %outer
outer:
  %i = phi i32 [ 0, %entry ], [ %i1, %olatch ]
  %acc = phi float [ %x, %entry ], [ %acc3, %olatch ]
  br label %inner
inner:
  %j = phi i32 [ 0, %outer ], [ %j1, %ilatch ]
  %s = phi float [ %acc, %outer ], [ %s2, %ilatch ]
  %jf = sitofp i32 %j to float
  %c = fcmp ogt float %s, %jf
  br i1 %c, label %hi, label %lo
hi:
  %h = fmul float %s, 0.75
  br label %ilatch
lo:
  %l = fadd float %s, 1.25
  %l2 = call float @llvm.floor.f32(float %l)
  br label %ilatch
ilatch:
  %s2 = phi float [ %h, %hi ], [ %l2, %lo ]
  %j1 = add i32 %j, 1
  %jd = icmp sge i32 %j1, 4
  br i1 %jd, label %olatch, label %inner
olatch:
  %acc3 = fadd float %s2, 0.5
  %i1 = add i32 %i, 1
  %id = icmp sge i32 %i1, %n
  br i1 %id, label %exit, label %outer
exit:
  %v = insertelement <4 x float> %b, float %acc3, i32 2
  call void @llvm.r600.store.swizzle(<4 x float> %v, i32 0, i32 0)
  ret void
}
declare float @llvm.floor.f32(float)
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
